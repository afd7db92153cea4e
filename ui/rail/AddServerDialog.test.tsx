// @vitest-environment jsdom
import { cleanup, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { makeServer } from '../../model/fixtures';
import { ApiError } from '../../net/api';
import { makeFakeView, renderWithView } from '../testing/fakeView';
import { AddServerDialog } from './AddServerDialog';

afterEach(cleanup);

function Harness() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        abrir
      </button>
      <AddServerDialog open={open} onClose={() => setOpen(false)} />
    </>
  );
}

function setup() {
  const store = makeFakeView();
  renderWithView(<Harness />, store);
  return { store, user: userEvent.setup() };
}

describe('AddServerDialog', () => {
  it('joins with the trimmed code; an all-space code keeps the button disabled', async () => {
    const { store, user } = setup();
    await user.click(screen.getByRole('button', { name: /Tenho um convite/ }));
    const field = screen.getByPlaceholderText('ex. m4qd7wzh2k');
    await user.type(field, '   ');
    expect(screen.getByRole('button', { name: 'Entrar' })).toHaveProperty('disabled', true);
    await user.type(field, 'abc123  {Enter}');
    expect(store.spies.joinServer).toHaveBeenCalledWith('abc123');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['invalid_invite', 'Convite não encontrado. Confira o código.'],
    ['banned', 'Você foi banido deste servidor.'],
    ['network', 'Servidor fora do ar. Tente de novo.'],
    ['internal', 'Algo deu errado. Tente de novo.'],
  ])('shows the text for %s and stays on the step with the code', async (code, text) => {
    const { store, user } = setup();
    store.spies.joinServer.mockRejectedValueOnce(new ApiError(400, code, 'do servidor'));
    await user.click(screen.getByRole('button', { name: /Tenho um convite/ }));
    await user.type(screen.getByPlaceholderText('ex. m4qd7wzh2k'), 'abc{Enter}');
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect((screen.getByPlaceholderText('ex. m4qd7wzh2k') as HTMLInputElement).value).toBe('abc');
    await user.click(screen.getByRole('button', { name: '← Voltar' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the new invite after creating, and starts over after Escape', async () => {
    const { store, user } = setup();
    store.spies.createServer.mockResolvedValueOnce(makeServer({ inviteCode: 'k2m9x8' }));
    await user.click(screen.getByRole('button', { name: /Criar meu servidor/ }));
    await user.type(screen.getByPlaceholderText('ex. Clube do Livro'), '  Clube  {Enter}');
    expect(store.spies.createServer).toHaveBeenCalledWith('Clube');
    expect(await screen.findByText('Servidor criado')).toBeTruthy();
    expect(screen.getByText('k2m9x8')).toBeTruthy();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'abrir' }));
    expect(screen.getByText('Adicionar servidor')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: /Criar meu servidor/ }));
    expect((screen.getByPlaceholderText('ex. Clube do Livro') as HTMLInputElement).value).toBe('');
  });
});
