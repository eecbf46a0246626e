// Level file pair (being written).
