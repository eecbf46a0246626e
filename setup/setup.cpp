// Setup (being written).
