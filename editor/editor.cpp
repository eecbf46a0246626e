// Editor (being written).
