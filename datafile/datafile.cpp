// Data-file conventions (being written).
