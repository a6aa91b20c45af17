// Exports one function for the symbol lookup tests; everything else stays hidden.
__attribute__((visibility("default"))) int sys_test_answer(void) {
    return 42;
}

int sys_test_hidden(void) {
    return 7;
}
