// Placeholder entry point while the HTTP layer lands.
int main() { return 0; }
