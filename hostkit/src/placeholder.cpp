// Host kit sources go here.
