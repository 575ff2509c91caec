// tvkl: the stand-alone loader (placeholder until the loader lands).
int main() { return 1; }
