// @vitest-environment jsdom
import { cleanup, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../net/api';
import { SERVER_KEY } from '../../net/config';
import { ADDRESS_TEXTS, type InfoResult, type ServerInfo } from '../../net/serverAddress';
import { MemoryStorage } from '../../net/testSupport';
import { TOKEN_KEY } from '../../net/tokenStore';
import { makeFakeView, renderWithView } from '../testing/fakeView';
import { SignInScreen } from './SignInScreen';

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const INFO: ServerInfo = { service: 'velicor', name: 'Turma', version: '1.0.0', registration: 'open' };

/** Answers the info check per origin; an origin not listed is unreachable. */
function checks(byOrigin: Record<string, InfoResult>) {
  return vi.fn((origin: string) =>
    Promise.resolve(byOrigin[origin] ?? { ok: false as const, error: ADDRESS_TEXTS.unreachable }),
  );
}

function setup(check = checks({})) {
  const store = makeFakeView();
  renderWithView(<SignInScreen checkServer={check} />, store);
  const email = screen.getByRole('textbox', { name: 'E-mail' });
  const password = screen.getByLabelText('Senha');
  return { store, email, password, user: userEvent.setup() };
}

describe('SignInScreen', () => {
  it('enables the button only with both fields filled; a password of spaces does not count', async () => {
    const { email, password, user } = setup();
    const button = screen.getByRole('button', { name: 'Entrar' });
    expect(button).toHaveProperty('disabled', true);
    await user.type(email, 'ana@x.com');
    await user.type(password, '   ');
    expect(button).toHaveProperty('disabled', true);
    await user.type(password, 'a');
    expect(button).toHaveProperty('disabled', false);
  });

  it('sends the trimmed e-mail and the password exactly as typed', async () => {
    const { store, email, password, user } = setup();
    await user.type(email, '  ana@x.com ');
    await user.type(password, ' segredo ');
    await user.click(screen.getByRole('button', { name: 'Entrar' }));
    expect(store.spies.login).toHaveBeenCalledWith('ana@x.com', ' segredo ');
  });

  it('creates an account named after the part before "@"', async () => {
    const { store, email, password, user } = setup();
    await user.click(screen.getByRole('button', { name: 'Criar conta' }));
    expect(password.getAttribute('autocomplete')).toBe('new-password');
    await user.type(email, 'ana.souza@x.com');
    await user.type(password, 'senha-boa{Enter}');
    expect(store.spies.register).toHaveBeenCalledWith('ana.souza', 'ana.souza@x.com', 'senha-boa');
  });

  it.each([
    [new ApiError(401, 'INVALID_EMAIL_OR_PASSWORD', 'x'), 'E-mail ou senha incorretos.'],
    [new ApiError(0, 'network', 'x'), 'Servidor fora do ar. Tente de novo em instantes.'],
    [new ApiError(400, 'whatever', 'Mensagem do servidor'), 'Mensagem do servidor'],
    [new Error('boom'), 'Algo deu errado. Tente de novo.'],
  ])('shows the error line for %o and keeps the fields; switching mode clears it', async (err, text) => {
    const { store, email, password, user } = setup();
    store.spies.login.mockRejectedValueOnce(err);
    await user.type(email, 'ana@x.com');
    await user.type(password, 'segredo{Enter}');
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(screen.getByRole('button', { name: 'Entrar' })).toHaveProperty('disabled', false);
    await user.click(screen.getByRole('button', { name: 'Criar conta' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect((email as HTMLInputElement).value).toBe('ana@x.com');
    expect((password as HTMLInputElement).value).toBe('segredo');
  });

  it('reads "Aguarde…" while busy and ignores a second Enter', async () => {
    const { store, email, password, user } = setup();
    let finish: () => void = () => undefined;
    store.spies.login.mockImplementationOnce(
      () => new Promise<undefined>((res) => (finish = () => res(undefined))),
    );
    await user.type(email, 'ana@x.com');
    await user.type(password, 'segredo{Enter}');
    expect(screen.getByRole('button', { name: 'Aguarde…' })).toHaveProperty('disabled', true);
    await user.type(password, '{Enter}');
    expect(store.spies.login).toHaveBeenCalledTimes(1);
    finish();
    expect(await screen.findByRole('button', { name: 'Entrar' })).toBeTruthy();
  });
});

describe('SignInScreen server address', () => {
  const here = window.location.origin;

  it('shows the current server and takes a new one only after it answered as a Velicor server', async () => {
    storage.setItem(TOKEN_KEY, 'old-server-token');
    const check = checks({
      [here]: { ok: true, info: INFO },
      'https://voz.exemplo.com': { ok: true, info: { ...INFO, name: 'Voz' } },
    });
    const { user } = setup(check);
    expect(screen.getByText(new URL(here).origin)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Alterar' }));
    const field = screen.getByRole('textbox', { name: 'Endereço do servidor' });
    await user.clear(field);
    await user.type(field, 'nada.exemplo.com{Enter}');
    expect((await screen.findByRole('alert')).textContent).toBe(ADDRESS_TEXTS.unreachable);
    expect(storage.getItem(SERVER_KEY)).toBeNull();
    expect(storage.getItem(TOKEN_KEY)).toBe('old-server-token');

    await user.clear(field);
    await user.type(field, 'voz.exemplo.com{Enter}');
    expect(await screen.findByText('voz.exemplo.com')).toBeTruthy();
    expect(storage.getItem(SERVER_KEY)).toBe('https://voz.exemplo.com');
    expect(storage.getItem(TOKEN_KEY)).toBeNull();
    expect(check).toHaveBeenCalledWith('https://voz.exemplo.com');
  });

  it.each([
    ['plain http off this machine', 'http://voz.exemplo.com', ADDRESS_TEXTS.insecure],
    ['a page address', 'https://voz.exemplo.com/entrar', ADDRESS_TEXTS.invalid],
  ])('refuses %s without asking it', async (_label, typed, text) => {
    const check = checks({});
    const { user } = setup(check);
    await user.click(screen.getByRole('button', { name: 'Alterar' }));
    const field = screen.getByRole('textbox', { name: 'Endereço do servidor' });
    await user.clear(field);
    await user.type(field, `${typed}{Enter}`);
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(check).not.toHaveBeenCalledWith(expect.stringContaining('voz.exemplo.com'));
  });

  it('asks for an invite code on a server that admits only invited people, and sends it', async () => {
    const { store, email, password, user } = setup(
      checks({ [here]: { ok: true, info: { ...INFO, registration: 'invite' } } }),
    );
    await user.click(screen.getByRole('button', { name: 'Criar conta' }));
    const code = await screen.findByRole('textbox', { name: 'Código de convite' });
    await user.type(email, 'ana@x.com');
    await user.type(password, 'senha-boa');
    expect(screen.getByRole('button', { name: 'Criar conta' })).toHaveProperty('disabled', true);
    await user.type(code, ' K7Q2 {Enter}');
    expect(store.spies.register).toHaveBeenCalledWith('ana', 'ana@x.com', 'senha-boa', 'K7Q2');
  });

  it('offers no sign-up on a closed server', async () => {
    setup(checks({ [here]: { ok: true, info: { ...INFO, registration: 'closed' } } }));
    expect(await screen.findByText('Contas novas são criadas por quem cuida deste servidor.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Criar conta' })).toBeNull();
  });
});
