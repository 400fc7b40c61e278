# placeholder; install rules come with the build foundation
