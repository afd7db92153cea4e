import { api, ApiError, type Api } from './api';
import { TokenStore, type TokenSource } from './tokenStore';

// The pieces of the session's life that the session store composes. The
// intended order of calls:
//
//   start-up:  restoreSession(loadBootstrap)  - no token: signed out at once,
//              without a request; a 401 clears the token, any other failure
//              keeps it for the next start. authRestoring ends either way.
//   login:     signInAndLoad(email, password, loadBootstrap)
//   register:  signUpAndLoad(email, password, loadBootstrap)
//              (both adopt the token from the answer, then load; a failure
//              of either step is thrown and shown with signInErrorText)
//   logout:    signOutSteps({ leaveVoice, stopGateway }), then the store
//              resets itself. Never fails.
//
// loadBootstrap is the store's own step: GET /bootstrap through api.bootstrap,
// fill the state, start the gateway client.

export const GENERIC_SIGN_IN_TEXT = 'Algo deu errado. Tente de novo.';

const SIGN_IN_TEXTS: Record<string, string> = {
  USER_ALREADY_EXISTS_USE_ANOTHER_EMAIL: 'Este e-mail já tem uma conta. Tente entrar.',
  USER_ALREADY_EXISTS: 'Este e-mail já tem uma conta. Tente entrar.',
  INVALID_EMAIL_OR_PASSWORD: 'E-mail ou senha incorretos.',
  PASSWORD_TOO_SHORT: 'A senha precisa de pelo menos 8 caracteres.',
  INVALID_EMAIL: 'E-mail inválido.',
  network: 'Servidor fora do ar. Tente de novo em instantes.',
};

/** The sign-in screen's line for a failed login or register. */
export function signInErrorText(failure: unknown): string {
  if (!(failure instanceof ApiError)) return GENERIC_SIGN_IN_TEXT;
  if (Object.hasOwn(SIGN_IN_TEXTS, failure.code)) return SIGN_IN_TEXTS[failure.code] as string;
  return failure.message || GENERIC_SIGN_IN_TEXT;
}

/** The e-mail as sent: without surrounding white space. Passwords are never trimmed. */
export function normalizeEmail(email: string): string {
  return email.trim();
}

/** The name of a new account: the e-mail's part before its first "@", or "novato". */
export function signUpName(email: string): string {
  const trimmed = normalizeEmail(email);
  const at = trimmed.indexOf('@');
  const local = at === -1 ? trimmed : trimmed.slice(0, at);
  return local === '' ? 'novato' : local;
}

/** Whether the sign-in form may be submitted. */
export function canSubmitSignIn(email: string, password: string, inProgress = false): boolean {
  return !inProgress && email.trim() !== '' && password.trim() !== '';
}

export async function signInAndLoad<T>(
  email: string,
  password: string,
  loadBootstrap: () => Promise<T>,
  client: Pick<Api, 'signIn'> = api,
): Promise<T> {
  await client.signIn(normalizeEmail(email), password);
  return loadBootstrap();
}

/** `name` is the new account's name; taken from the e-mail when not given. */
export async function signUpAndLoad<T>(
  email: string,
  password: string,
  loadBootstrap: () => Promise<T>,
  client: Pick<Api, 'signUp'> = api,
  name: string = signUpName(email),
  invite?: string,
): Promise<T> {
  await client.signUp(name, normalizeEmail(email), password, invite);
  return loadBootstrap();
}

export interface SignOutSteps {
  /** Leaves the voice room when in one; may fail. */
  leaveVoice?: () => unknown;
  stopGateway: () => void;
  /** Tells the backend; the REST call by default. */
  signOut?: () => Promise<void>;
}

/**
 * Leaves voice, stops the gateway, tells the backend and clears the token, in
 * that order. Failures of the voice and network steps are ignored and the
 * token is cleared in every case, so this never rejects.
 */
export async function signOutSteps(steps: SignOutSteps, tokens: TokenSource = TokenStore): Promise<void> {
  try {
    await steps.leaveVoice?.();
  } catch {
    // Signing out must not depend on the media server.
  }
  try {
    steps.stopGateway();
  } catch {
    // Nothing left to do with a gateway that cannot even stop.
  }
  try {
    await (steps.signOut ?? api.signOut)();
  } catch {
    // The token goes anyway; the backend session simply expires.
  }
  tokens.clear();
}

export type RestoreOutcome<T> =
  | { kind: 'noToken' }
  | { kind: 'restored'; value: T }
  /** The backend rejected the token (401); it has been cleared. */
  | { kind: 'rejected'; error: ApiError }
  /** Anything else went wrong; the token stays for the next start. */
  | { kind: 'failed'; error: unknown };

/** Whether a failed start-up bootstrap means the stored token is no good. */
export function isTokenRejected(error: unknown): error is ApiError {
  return error instanceof ApiError && error.status === 401;
}

/** The start-up restore: decides from the stored token, loads, and applies the 401 rule. */
export async function restoreSession<T>(
  loadBootstrap: () => Promise<T>,
  tokens: TokenSource = TokenStore,
): Promise<RestoreOutcome<T>> {
  if (!tokens.get()) return { kind: 'noToken' };
  try {
    return { kind: 'restored', value: await loadBootstrap() };
  } catch (error) {
    if (isTokenRejected(error)) {
      tokens.clear();
      return { kind: 'rejected', error };
    }
    return { kind: 'failed', error };
  }
}

/** The account e-mail for the settings page; null on any failure. */
export async function accountEmail(): Promise<string | null> {
  try {
    return await api.getSessionEmail();
  } catch {
    return null;
  }
}

export const PASSWORD_MIN = 8;
export const PASSWORD_TEXTS = {
  tooShort: 'A nova senha precisa de 8+ caracteres.',
  mismatch: 'A confirmação não bate.',
  done: 'Senha alterada.',
  wrongCurrent: 'Senha atual incorreta.',
  failed: 'Não deu certo.',
} as const;

export interface PasswordChangeResult {
  /** True when the backend accepted the change (the form then empties its inputs). */
  ok: boolean;
  text: string;
}

/**
 * The account page's password change: local checks, then the request. Returns
 * the line to show; never rejects.
 */
export async function passwordChange(
  current: string,
  next: string,
  confirm: string,
  change: (current: string, next: string) => Promise<void> = api.changePassword,
): Promise<PasswordChangeResult> {
  if (next.length < PASSWORD_MIN) return { ok: false, text: PASSWORD_TEXTS.tooShort };
  if (confirm !== next) return { ok: false, text: PASSWORD_TEXTS.mismatch };
  try {
    await change(current, next);
    return { ok: true, text: PASSWORD_TEXTS.done };
  } catch (err) {
    const message = err instanceof Error ? err.message : '';
    if (/invalid|incorrect|password/i.test(message)) return { ok: false, text: PASSWORD_TEXTS.wrongCurrent };
    return { ok: false, text: message || PASSWORD_TEXTS.failed };
  }
}
