/* The yardstick of a command's start: a C program that does nothing. */
int main(void) {
  return 0;
}
