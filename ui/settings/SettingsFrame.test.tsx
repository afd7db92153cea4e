// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { SettingsFrame, type SettingsSection } from './SettingsFrame';

afterEach(cleanup);

const SECTIONS: SettingsSection<'a' | 'b' | 'out'>[] = [
  { id: 'a', label: 'Primeira' },
  { id: 'b', label: 'Segunda' },
  { id: 'out', label: 'Sair', danger: true, separatorBefore: true },
];

function Harness({ hold = false }: { hold?: boolean }) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState<'a' | 'b' | 'out'>('a');
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        abrir
      </button>
      <SettingsFrame
        open={open}
        onClose={() => setOpen(false)}
        title="Configurações"
        sections={SECTIONS}
        active={active}
        onSelect={setActive}
        holdEscape={hold}
      >
        <p>página {active}</p>
        <input aria-label="campo" />
      </SettingsFrame>
    </>
  );
}

async function opened(hold = false) {
  const user = userEvent.setup();
  render(<Harness hold={hold} />);
  const opener = screen.getByRole('button', { name: 'abrir' });
  await user.click(opener);
  return { user, opener };
}

describe('SettingsFrame', () => {
  it('is a modal dialog named by its title; a section press shows its page and marks it', async () => {
    const { user } = await opened();
    const dialog = screen.getByRole('dialog', { name: 'Configurações' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    await user.click(screen.getByRole('button', { name: 'Segunda' }));
    expect(screen.getByText('página b')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Segunda' }).getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('button', { name: 'Primeira' }).getAttribute('aria-current')).toBeNull();
    expect(screen.getByRole('button', { name: 'Sair' }).className).toContain('danger');
    expect(screen.getAllByRole('separator')).toHaveLength(1);
  });

  it.each([
    ['Escape', (u: ReturnType<typeof userEvent.setup>) => u.keyboard('{Escape}')],
    [
      'the close button',
      (u: ReturnType<typeof userEvent.setup>) =>
        u.click(screen.getByRole('button', { name: 'Fechar (Esc)' })),
    ],
  ])('%s closes and gives the focus back to the opener', async (_how, act) => {
    const { user, opener } = await opened();
    await user.click(screen.getByRole('textbox', { name: 'campo' }));
    await act(user);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('hold-Escape keeps the dialog open on Escape', async () => {
    const { user } = await opened(true);
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('Tab visits every control and wraps inside the dialog, both ways', async () => {
    const { user, opener } = await opened();
    const dialog = screen.getByRole('dialog');
    const seen: string[] = [];
    for (let i = 0; i < 6; i++) {
      await user.tab();
      expect(dialog.contains(document.activeElement)).toBe(true);
      seen.push(
        document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent ?? '',
      );
    }
    // Three sections, the field, the close button, then back to the first section.
    expect(seen).toEqual(['Primeira', 'Segunda', 'Sair', 'campo', 'Fechar (Esc)', 'Primeira']);
    await user.tab({ shift: true });
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Fechar (Esc)');
    expect(document.activeElement).not.toBe(opener);
  });
});
