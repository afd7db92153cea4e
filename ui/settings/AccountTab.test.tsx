// @vitest-environment jsdom
import { cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, ApiError } from '../../net/api';
import { setPlatform } from '../platform/platform';
import { AccountTab } from './AccountTab';
import { mountWithStore, type MountOptions } from './testSupport';

// The canvas conversion needs a real browser; here a file named "ruim" fails it.
vi.mock('../rail/encodeSquareWebp', () => ({
  encodeSquareWebp: vi.fn(async (file: File, n: number) => {
    if (file.name === 'ruim.png') throw new Error('conversão');
    return new Blob([`webp ${n}`], { type: 'image/webp' });
  }),
}));

beforeEach(() => {
  vi.spyOn(api, 'getSessionEmail').mockResolvedValue('ana@exemplo.com');
});
afterEach(() => {
  cleanup();
  setPlatform(undefined);
});

const mount = (opts: MountOptions = {}) => mountWithStore(<AccountTab />, opts);
const nameField = () => screen.getByPlaceholderText('Nome de usuário') as HTMLInputElement;
const saveButton = () => screen.getByRole('button', { name: 'Salvar' }) as HTMLButtonElement;

function choose(name: string) {
  const input = screen.getByTestId('avatar-picker') as HTMLInputElement;
  const file = new File(['x'], name, { type: 'image/png' });
  Object.defineProperty(input, 'files', { configurable: true, value: [file] });
  fireEvent.change(input);
}

describe('"Minha conta": picture and e-mail', () => {
  it('shows the account e-mail, or "—" when it cannot be read', async () => {
    await mount();
    expect(await screen.findByText('ana@exemplo.com')).toBeTruthy();
    cleanup();
    vi.spyOn(api, 'getSessionEmail').mockRejectedValue(new ApiError(0, 'network', 'x'));
    await mount();
    await waitFor(() => expect(api.getSessionEmail).toHaveBeenCalled());
    expect(screen.getByText('—')).toBeTruthy();
  });

  it('sends a 256 px WebP; the same file chosen twice uploads twice; a bad image shows the text', async () => {
    const { h } = await mount();
    choose('foto.png');
    await waitFor(() => expect(h.api.updateAvatar).toHaveBeenCalledTimes(1));
    const sent = h.api.updateAvatar.mock.calls[0]![0] as Blob;
    expect(await sent.text()).toBe('webp 256');
    await waitFor(() => expect(screen.queryByText('Enviando…')).toBeNull());
    choose('foto.png');
    await waitFor(() => expect(h.api.updateAvatar).toHaveBeenCalledTimes(2));
    choose('ruim.png');
    expect(await screen.findByText('Não deu certo — tenta outra imagem.')).toBeTruthy();
    expect(h.api.updateAvatar).toHaveBeenCalledTimes(2);
  });
});

describe('"Minha conta": name', () => {
  it.each([
    ['the current name with spaces around it', '  Ana  ', true],
    ['an empty field', '   ', true],
    ['a one-character name', 'B', false],
  ])('"Salvar" with %s: disabled = %s', async (_n, text, disabled) => {
    await mount();
    fireEvent.change(nameField(), { target: { value: text } });
    expect(saveButton().disabled).toBe(disabled);
  });

  it('sends the trimmed name with Enter; a refusal shows the 2-to-32 line until the next attempt', async () => {
    const updateName = vi
      .fn()
      .mockRejectedValueOnce(new ApiError(400, 'INVALID_NAME', 'nome'))
      .mockResolvedValue(undefined);
    const { user } = await mount({ api: { updateName } });
    expect(nameField().maxLength).toBe(32);
    await user.clear(nameField());
    await user.type(nameField(), ' B {Enter}');
    expect(updateName).toHaveBeenCalledWith('B');
    expect(await screen.findByText('Não deu certo (2 a 32 caracteres). Tenta de novo.')).toBeTruthy();
    await user.clear(nameField());
    await user.type(nameField(), 'Bia');
    await user.click(saveButton());
    await waitFor(() => expect(screen.queryByText(/Não deu certo/)).toBeNull());
    expect(updateName).toHaveBeenLastCalledWith('Bia');
  });
});

describe('"Minha conta": password change', () => {
  async function fill(
    user: Awaited<ReturnType<typeof mount>>['user'],
    current: string,
    next: string,
    confirm: string,
  ) {
    await user.type(screen.getByPlaceholderText('Senha atual'), current);
    await user.type(screen.getByPlaceholderText('Nova senha (8+ caracteres)'), next);
    await user.type(screen.getByPlaceholderText('Confirmar nova senha'), `${confirm}{Enter}`);
  }

  it.each([
    [
      'seven characters',
      'velha-senha',
      '1234567',
      '1234567',
      'A nova senha precisa de 8+ caracteres.',
      false,
    ],
    [
      'a confirmation that differs',
      'velha-senha',
      'nova-senha-1',
      'nova-senha-2',
      'A confirmação não bate.',
      false,
    ],
  ])('%s is refused locally and sends nothing', async (_n, current, next, confirm, text) => {
    const change = vi.spyOn(api, 'changePassword');
    const { user } = await mount();
    await fill(user, current, next, confirm);
    expect((await screen.findByRole('status')).textContent).toBe(text);
    expect(change).not.toHaveBeenCalled();
  });

  it.each([
    [
      'a wrong current password',
      new ApiError(400, 'INVALID_PASSWORD', 'Invalid password'),
      'Senha atual incorreta.',
    ],
    [
      'another failure',
      new ApiError(0, 'network', 'Servidor fora do ar. Tente de novo.'),
      'Servidor fora do ar. Tente de novo.',
    ],
    ['a failure without text', new ApiError(500, 'http_500', ''), 'Não deu certo.'],
  ])('%s shows its line and keeps the fields', async (_n, error, text) => {
    vi.spyOn(api, 'changePassword').mockRejectedValue(error);
    const { user } = await mount();
    await fill(user, 'velha-senha', 'nova-senha-1', 'nova-senha-1');
    const line = await screen.findByRole('status');
    expect(line.textContent).toBe(text);
    expect(line.className).not.toContain('ok');
    expect((screen.getByPlaceholderText('Senha atual') as HTMLInputElement).value).toBe('velha-senha');
  });

  it('a change keeps other sessions, says "Senha alterada." and empties the three fields', async () => {
    const change = vi.spyOn(api, 'changePassword').mockResolvedValue(undefined);
    const { user } = await mount();
    expect((screen.getByRole('button', { name: 'Trocar senha' }) as HTMLButtonElement).disabled).toBe(true);
    await fill(user, 'velha-senha', 'nova-senha-1', 'nova-senha-1');
    expect(change).toHaveBeenCalledWith('velha-senha', 'nova-senha-1');
    const line = await screen.findByRole('status');
    expect(line.textContent).toBe('Senha alterada.');
    expect(line.className).toContain('ok');
    for (const p of ['Senha atual', 'Nova senha (8+ caracteres)', 'Confirmar nova senha'])
      expect((screen.getByPlaceholderText(p) as HTMLInputElement).value).toBe('');
  });
});
