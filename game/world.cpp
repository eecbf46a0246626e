// World record helpers (being written).
