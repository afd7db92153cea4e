import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, ValidationError } from './api';
import {
  accountEmail,
  canSubmitSignIn,
  passwordChange,
  restoreSession,
  signInAndLoad,
  signInErrorText,
  signOutSteps,
  signUpAndLoad,
  signUpName,
} from './session';
import { MemoryStorage } from './testSupport';
import { TokenStore } from './tokenStore';

interface Call {
  path: string;
  body: unknown;
}
let calls: Call[];
let respond: (path: string) => Response | Promise<Response>;

beforeEach(() => {
  calls = [];
  respond = () => new Response('{}', { status: 200 });
  vi.stubGlobal('localStorage', new MemoryStorage());
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const path = new URL(url).pathname;
    calls.push({ path, body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined });
    return respond(path);
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('signInErrorText', () => {
  it.each([
    [
      new ApiError(422, 'USER_ALREADY_EXISTS_USE_ANOTHER_EMAIL', 'x'),
      'Este e-mail já tem uma conta. Tente entrar.',
    ],
    [new ApiError(422, 'USER_ALREADY_EXISTS', 'x'), 'Este e-mail já tem uma conta. Tente entrar.'],
    [new ApiError(401, 'INVALID_EMAIL_OR_PASSWORD', 'x'), 'E-mail ou senha incorretos.'],
    [new ApiError(400, 'PASSWORD_TOO_SHORT', 'x'), 'A senha precisa de pelo menos 8 caracteres.'],
    [new ApiError(400, 'INVALID_EMAIL', 'x'), 'E-mail inválido.'],
    [
      new ApiError(0, 'network', 'Servidor fora do ar. Tente de novo.'),
      'Servidor fora do ar. Tente de novo em instantes.',
    ],
    [new ApiError(429, 'rate_limited', 'Calma aí.'), 'Calma aí.'],
    [new ApiError(500, 'http_500', ''), 'Algo deu errado. Tente de novo.'],
    [
      new ApiError(500, 'toString', 'Prototype names are ordinary codes.'),
      'Prototype names are ordinary codes.',
    ],
    [new ValidationError('/bootstrap', 'bad'), 'Algo deu errado. Tente de novo.'],
    [new Error('boom'), 'Algo deu errado. Tente de novo.'],
  ])('%s -> %s', (failure, text) => {
    expect(signInErrorText(failure)).toBe(text);
  });
});

describe('sign-in form rules', () => {
  it.each([
    ['ana@x.com', 'ana'],
    ['  bia.souza@x.com  ', 'bia.souza'],
    ['@x.com', 'novato'],
    ['   @x.com', 'novato'],
    ['semarroba', 'semarroba'],
    ['a@b@c', 'a'],
  ])('the new account of %j is named %j', (email, name) => {
    expect(signUpName(email)).toBe(name);
  });

  it.each([
    ['ana@x.com', 'senha', false, true],
    ['ana@x.com', '   ', false, false],
    ['  ', 'senha', false, false],
    ['ana@x.com', ' s ', false, true],
    ['ana@x.com', 'senha', true, false],
  ])('email %j, password %j, busy %s -> %s', (email, password, busy, ok) => {
    expect(canSubmitSignIn(email, password, busy)).toBe(ok);
  });

  it('sign-up sends the trimmed e-mail, the derived name and the untouched password, then loads', async () => {
    respond = () => new Response('{}', { status: 200, headers: { 'set-auth-token': 'tok' } });
    const load = vi.fn(async () => {
      expect(TokenStore.get()).toBe('tok');
      return 'loaded';
    });
    await expect(signUpAndLoad('  ana@x.com ', ' pass word ', load)).resolves.toBe('loaded');
    expect(calls).toEqual([
      { path: '/api/auth/sign-up/email', body: { name: 'ana', email: 'ana@x.com', password: ' pass word ' } },
    ]);
  });

  it('a failed load fails login but keeps the adopted token', async () => {
    respond = () => new Response('{}', { status: 200, headers: { 'set-auth-token': 'tok' } });
    const failure = new ApiError(500, 'http_500', 'Algo deu errado.');
    await expect(signInAndLoad('ana@x.com', 'pw', () => Promise.reject(failure))).rejects.toBe(failure);
    expect(calls[0]).toEqual({
      path: '/api/auth/sign-in/email',
      body: { email: 'ana@x.com', password: 'pw' },
    });
    expect(TokenStore.get()).toBe('tok');
  });

  it('a refused sign-in never loads', async () => {
    respond = () =>
      new Response(JSON.stringify({ code: 'INVALID_EMAIL_OR_PASSWORD', message: 'no' }), { status: 401 });
    const load = vi.fn();
    const err = await signInAndLoad('ana@x.com', 'pw', load).catch((e: unknown) => e);
    expect(signInErrorText(err)).toBe('E-mail ou senha incorretos.');
    expect(load).not.toHaveBeenCalled();
  });
});

describe('start-up restore', () => {
  it('without a token ends at once, without any request', async () => {
    const load = vi.fn();
    await expect(restoreSession(load)).resolves.toEqual({ kind: 'noToken' });
    expect(load).not.toHaveBeenCalled();
    expect(calls).toEqual([]);
  });

  it.each([
    ['a 401', new ApiError(401, 'unauthorized', 'x'), 'rejected', null],
    ['no network', new ApiError(0, 'network', 'x'), 'failed', 'tok'],
    ['a server error', new ApiError(503, 'http_503', 'x'), 'failed', 'tok'],
    ['a 403', new ApiError(403, 'forbidden', 'x'), 'failed', 'tok'],
    ['an invalid answer', new ValidationError('/bootstrap', 'bad'), 'failed', 'tok'],
  ])('a load failing with %s ends %s and leaves the token %s', async (_label, error, kind, token) => {
    TokenStore.set('tok');
    const outcome = await restoreSession(() => Promise.reject(error));
    expect(outcome).toEqual({ kind, error });
    expect(TokenStore.get()).toBe(token);
  });

  it('a successful load hands back its value', async () => {
    TokenStore.set('tok');
    await expect(restoreSession(async () => 42)).resolves.toEqual({ kind: 'restored', value: 42 });
  });
});

describe('sign-out', () => {
  it('leaves voice, stops the gateway, tells the backend and clears the token, in that order', async () => {
    TokenStore.set('tok');
    const order: string[] = [];
    respond = (path) => {
      order.push(`request ${path} with token ${TokenStore.get()}`);
      return new Response('{}', { status: 200 });
    };
    await signOutSteps({
      leaveVoice: async () => order.push('leave'),
      stopGateway: () => order.push('stop'),
    });
    expect(order).toEqual(['leave', 'stop', 'request /api/auth/sign-out with token tok']);
    expect(calls[0]?.body).toEqual({});
    expect(TokenStore.get()).toBeNull();
  });

  it('never fails: voice and network failures are ignored and the token is cleared', async () => {
    TokenStore.set('tok');
    respond = () => Promise.reject(new TypeError('offline'));
    const stopGateway = vi.fn();
    await expect(
      signOutSteps({ leaveVoice: () => Promise.reject(new Error('no room')), stopGateway }),
    ).resolves.toBeUndefined();
    expect(stopGateway).toHaveBeenCalled();
    expect(TokenStore.get()).toBeNull();
  });
});

describe('account page', () => {
  it.each([
    ['the e-mail', () => new Response(JSON.stringify({ user: { email: 'ana@x.com' } })), 'ana@x.com'],
    ['nothing on failure', () => new Response('', { status: 500 }), null],
    ['nothing offline', () => Promise.reject(new TypeError('offline')), null],
  ])('accountEmail gives %s', async (_label, answer, expected) => {
    respond = answer;
    await expect(accountEmail()).resolves.toBe(expected);
  });

  it.each([
    ['a new password of seven characters', '1234567', '1234567', 'A nova senha precisa de 8+ caracteres.'],
    ['a confirmation that differs', '12345678', '12345679', 'A confirmação não bate.'],
  ])('refuses %s locally and sends nothing', async (_label, next, confirm, text) => {
    const change = vi.fn();
    await expect(passwordChange('atual', next, confirm, change)).resolves.toEqual({ ok: false, text });
    expect(change).not.toHaveBeenCalled();
  });

  it.each([
    ['success', null, { ok: true, text: 'Senha alterada.' }],
    [
      '"Invalid password"',
      new ApiError(400, 'INVALID_PASSWORD', 'Invalid password'),
      { ok: false, text: 'Senha atual incorreta.' },
    ],
    [
      '"INCORRECT"',
      new ApiError(400, 'x', 'Current is INCORRECT'),
      { ok: false, text: 'Senha atual incorreta.' },
    ],
    [
      'another message',
      new ApiError(0, 'network', 'Servidor fora do ar. Tente de novo.'),
      { ok: false, text: 'Servidor fora do ar. Tente de novo.' },
    ],
    ['an empty message', new ApiError(500, 'http_500', ''), { ok: false, text: 'Não deu certo.' }],
    ['something not an Error', 'weird', { ok: false, text: 'Não deu certo.' }],
  ])('a change ending in %s', async (_label, failure, result) => {
    const change = vi.fn(() => (failure === null ? Promise.resolve() : Promise.reject(failure)));
    await expect(passwordChange('atual', 'nova-senha', 'nova-senha', change)).resolves.toEqual(result);
    expect(change).toHaveBeenCalledWith('atual', 'nova-senha');
  });

  it('the real request carries revokeOtherSessions false', async () => {
    await passwordChange('atual', 'nova-senha', 'nova-senha');
    expect(calls).toEqual([
      {
        path: '/api/auth/change-password',
        body: { currentPassword: 'atual', newPassword: 'nova-senha', revokeOtherSessions: false },
      },
    ]);
  });
});
