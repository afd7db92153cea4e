// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import type { Server } from '../../model';
import { makeBootstrap, makeQuest, makeServer } from '../../model/fixtures';
import { FakePlatform } from '../platform/fake';
import { setPlatform } from '../platform/platform';
import { OverlayPanel } from './OverlayPanel';
import { OverlaySession } from './overlaySession';

afterEach(() => {
  cleanup();
  setPlatform(undefined);
});

const gateway = { on: () => undefined, start: () => undefined, stop: () => undefined };

async function mount(servers: Server[], active: string | null, titles: Array<[string, boolean]> = []) {
  const platform = new FakePlatform();
  setPlatform(platform);
  const quests = titles.map(([title, done], i) => makeQuest({ id: `q${i}`, serverId: 's1', title, done }));
  const createSession = () =>
    new OverlaySession({
      api: {
        bootstrap: async () => makeBootstrap({ servers }),
        fetchQuests: async () => ({ quests }),
        patchQuest: async () => ({ quests }),
      },
      gateway,
      active: { get: () => active, onChange: () => () => undefined },
    });
  render(<OverlayPanel createSession={createSession} />);
  await act(async () => undefined);
  return platform;
}

const esquadrao = makeServer({ id: 's1', name: 'Esquadrão' });

describe('OverlayPanel', () => {
  it.each([
    ['no server', [], null, 'Missões', 'Abra um servidor na janela principal.'],
    [
      'a server without missions',
      [esquadrao],
      's1',
      'Esquadrão',
      'Sem missões — adicione na aba Missões do servidor.',
    ],
  ])('with %s shows its name and note', async (_name, servers, active, title, note) => {
    await mount(servers, active);
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByText(note)).toBeTruthy();
    // Only the panel is painted; the page around it lets the game show through.
    expect(document.body.style.background).toBe('transparent');
    expect(document.documentElement.style.background).toBe('transparent');
  });

  it('lists open missions first with their count, ticks one at once, and closes through the host', async () => {
    const platform = await mount([esquadrao], 's1', [
      ['Extrair', true],
      ['Achar o relógio', false],
      ['Vender', false],
    ]);
    const rows = screen
      .getAllByRole('button', { pressed: false })
      .concat(screen.getAllByRole('button', { pressed: true }));
    expect(rows.map((r) => r.textContent)).toEqual(['Achar o relógio', 'Vender', 'Extrair']);
    expect(screen.getByText('2')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Vender' }));
    expect(screen.getByRole('button', { name: 'Vender' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('1')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Fechar overlay' }));
    expect(platform.calls).toContainEqual({ op: 'toggleOverlay' });
  });
});
