import { getPref, removePref, setPref } from './prefs';

// The bearer token lives only in the preference store and is read afresh on
// every call, so whatever one operation stores or clears is what the next
// request and the next gateway attempt see.

export const TOKEN_KEY = 'vorna.token';

export interface TokenSource {
  get(): string | null;
  set(token: string): void;
  clear(): void;
}

export const TokenStore: TokenSource = {
  get() {
    const token = getPref(TOKEN_KEY);
    // An empty value is as good as none: it could never authenticate.
    return token ? token : null;
  },
  set(token: string) {
    setPref(TOKEN_KEY, token);
  },
  clear() {
    removePref(TOKEN_KEY);
  },
};
