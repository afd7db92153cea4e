// @vitest-environment jsdom
import { cleanup, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setPlatform } from '../platform/platform';
import { AboutTab } from './AboutTab';
import { mountWithStore } from './testSupport';

afterEach(() => {
  cleanup();
  setPlatform(undefined);
});

describe('"Sobre"', () => {
  it('in a browser: the version line says navegador and there is no update control', async () => {
    await mountWithStore(<AboutTab />, { desktop: false });
    expect(await screen.findByText('Versão navegador · navegador')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.getByText(/Link de download para amigos:/).textContent).toMatch(/amigos: https:\/\//);
  });

  it('on the desktop: nothing new, then an offer, its progress, and a failed install back to idle', async () => {
    const { user, platform } = await mountWithStore(<AboutTab />, { desktop: true });
    expect(await screen.findByText('Versão 0.1.34 · desktop')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Procurar atualização' }));
    expect(await screen.findByText('Você já está na versão mais recente.')).toBeTruthy();

    platform.update = '0.1.35';
    await user.click(screen.getByRole('button', { name: 'Procurar atualização' }));
    expect(screen.queryByText('Você já está na versão mais recente.')).toBeNull();
    await user.click(await screen.findByRole('button', { name: 'Atualizar para v0.1.35' }));
    // The fake reports 0, 100 and 100 and returns; the host then restarts.
    expect(await screen.findByRole('button', { name: 'Baixando… 100%' })).toHaveProperty('disabled', true);

    cleanup();
    const again = await mountWithStore(<AboutTab />, { desktop: true, update: '0.1.35' });
    again.platform.fail('installUpdate');
    await again.user.click(screen.getByRole('button', { name: 'Procurar atualização' }));
    await again.user.click(await screen.findByRole('button', { name: 'Atualizar para v0.1.35' }));
    expect(await screen.findByRole('button', { name: 'Procurar atualização' })).toHaveProperty(
      'disabled',
      false,
    );
  });
});
