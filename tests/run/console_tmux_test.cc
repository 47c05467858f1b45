// Placeholder while the driver is checked by hand.
