/**
 * Re-raises an error thrown by a caller's callback outside the current call,
 * so the fault still surfaces (console, test runner) while the code that
 * invoked the callback keeps a consistent state.
 */
export function reportLater(err: unknown): void {
  setTimeout(() => {
    throw err;
  }, 0);
}
