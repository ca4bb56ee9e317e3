// Provider sources go here.
