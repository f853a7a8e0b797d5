Before = 1
error("stopped here")
After = 1
