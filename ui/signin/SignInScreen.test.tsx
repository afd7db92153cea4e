// @vitest-environment jsdom
import { cleanup, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { ApiError } from '../../net/api';
import { makeFakeView, renderWithView } from '../testing/fakeView';
import { SignInScreen } from './SignInScreen';

afterEach(cleanup);

function setup() {
  const store = makeFakeView();
  renderWithView(<SignInScreen />, store);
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
