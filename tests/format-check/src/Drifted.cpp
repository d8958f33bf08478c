// Yields the constant 1 and has external linkage, so its name must stay unique across the linked
// program.
int   drifted( ){return 1;}
