/* A module library for the module-instance tests: exports the five entries a
   module table resolves by name. Each returns its own number so a test can
   tell that the address it resolved is the right one. */
int cmpin(void) { return 12; }
int cmpcl(void) { return 13; }
int cmpst(void) { return 14; }
int cmpgt(void) { return 15; }
int cmppr(void) { return 16; }
