// Key decoding and output encoding of the terminal backend (being written).
