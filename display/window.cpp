// The X11 window layer.
