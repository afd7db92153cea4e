// Whole flows of the main window in the browser variant against the real
// backend: two users, a server, an invite, channels, chat, menus gated by
// rights, a backend restart and the server order kept across a reload.
// Screenshots land in e2e/out/ for a human look at sizes and colours.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { parts, skipWithout } from './needs';
import { launchChromium, startBackend, stopBackend, type Backend } from './harness';
import { createServer, openPage, railButton, shotBothScales, signUp } from './ui_helpers';

async function sendAndConfirm(page: Page, channel: string, text: string) {
  const box = page.getByRole('textbox', { name: `Mensagem para #${channel}` });
  await box.fill(text);
  await box.press('Enter');
  await expect.poll(() => box.inputValue()).toBe('');
  const row = page.locator('.msg', { hasText: text });
  await row.first().waitFor();
  // Pending until the backend's copy replaces it.
  await expect
    .poll(() => page.locator('.msg.pending', { hasText: text }).count(), { timeout: 10_000 })
    .toBe(0);
}

async function menuEntries(page: Page): Promise<string[]> {
  const menu = page.getByRole('menu');
  await menu.waitFor();
  return menu.getByRole('menuitem').allTextContents();
}

const missingParts = skipWithout({ ...parts.backendBuild(), ...parts.pageBuild(), ...parts.chromium() });

describe.skipIf(missingParts)('main window flows', () => {
  let backend: Backend;
  let browser: Browser;
  let ana: Page;
  let bia: Page;
  let invite = '';
  let holdNew = false;
  const held: Array<() => void> = [];

  beforeAll(async () => {
    backend = await startBackend();
    browser = await launchChromium();
    const ctxA = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await ctxA.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: backend.url });
    ana = await ctxA.newPage();
    // Hold back the backend's "message:new" frames on demand, to see the pending state.
    await ana.routeWebSocket(/\/gateway$/, (ws) => {
      const server = ws.connectToServer();
      server.onMessage((frame) => {
        if (holdNew && String(frame).includes('"message:new"')) held.push(() => ws.send(frame));
        else ws.send(frame);
      });
    });
    bia = await openPage(browser);
  });

  afterAll(async () => {
    await browser?.close();
    await stopBackend(backend);
  });

  it('signs up, creates a server and shows its invite', async () => {
    await ana.goto(backend.url + '/');
    await ana.getByRole('button', { name: 'Entrar' }).waitFor();
    await shotBothScales(ana, 'signin');
    await signUp(ana, backend.url, 'ana@velicor.test');
    await ana.getByText('Tudo quieto por aqui').waitFor();

    await ana.getByRole('button', { name: 'Adicionar servidor' }).click();
    await ana.getByRole('dialog', { name: 'Criar ou entrar em servidor' }).waitFor();
    await shotBothScales(ana, 'add-server', async () => {
      await ana.getByRole('button', { name: 'Adicionar servidor' }).click();
    });
    await ana.keyboard.press('Escape');

    invite = await createServer(ana, 'Clube do Livro');
    expect(invite).toMatch(/^\S+$/);
    await railButton(ana, 'Clube do Livro').waitFor();
  });

  it('joins with the invite from a second account; a wrong code gets its own text', async () => {
    await signUp(bia, backend.url, 'bia@velicor.test');
    await bia.getByRole('button', { name: 'Adicionar servidor' }).click();
    await bia.getByRole('button', { name: /Tenho um convite/ }).click();
    await bia.getByPlaceholder('ex. m4qd7wzh2k').fill('naoexiste00');
    await bia.getByRole('button', { name: 'Entrar', exact: true }).click();
    await bia.getByText('Convite não encontrado. Confira o código.').waitFor();
    await bia.getByPlaceholder('ex. m4qd7wzh2k').fill(`  ${invite}  `);
    await bia.getByRole('button', { name: 'Entrar', exact: true }).click();
    await railButton(bia, 'Clube do Livro').waitFor();
    // The owner sees the newcomer in the member list.
    await ana.locator('.member-list').getByText('bia').waitFor();
  });

  it('creates a category and a channel from the sidebar menus', async () => {
    await ana.locator('.sb-header').click({ button: 'right' });
    await ana.getByRole('menuitem', { name: 'Criar categoria' }).click();
    await ana.getByPlaceholder('ex. Jogos').fill('Jogos');
    await ana.getByRole('button', { name: 'Criar', exact: true }).click();
    await ana.locator('.sb-category', { hasText: 'Jogos' }).waitFor();

    await ana.locator('.sb-category', { hasText: 'Jogos' }).click({ button: 'right' });
    await ana.getByRole('menuitem', { name: 'Criar canal de texto' }).click();
    await ana.getByPlaceholder('ex. memes').fill('partidas');
    await ana.getByRole('button', { name: 'Criar', exact: true }).click();
    await ana.locator('.sb-row', { hasText: 'partidas' }).waitFor();
    await bia.locator('.sb-row', { hasText: 'partidas' }).waitFor();
  });

  it('exchanges messages, pending first and then confirmed', async () => {
    const channel = (await ana.locator('.sb-row.selected .sb-row-name').first().textContent()) ?? '';
    await bia.locator('.sb-row', { hasText: channel }).first().click();
    await sendAndConfirm(ana, channel, 'Oi, gente! Bem-vindos ao clube.');
    await bia.locator('.msg', { hasText: 'Oi, gente! Bem-vindos ao clube.' }).waitFor();
    await sendAndConfirm(bia, channel, 'Valeu, Ana!');
    await ana.locator('.msg', { hasText: 'Valeu, Ana!' }).waitFor();
    holdNew = true;
    const box = ana.getByRole('textbox', { name: `Mensagem para #${channel}` });
    await box.fill('Primeiro livro: sugestões?');
    await box.press('Enter');
    await ana.locator('.msg.pending', { hasText: 'Primeiro livro: sugestões?' }).waitFor();
    holdNew = false;
    for (const release of held.splice(0)) release();
    await ana.locator('.msg.pending').waitFor({ state: 'detached' });
    await bia.locator('.msg', { hasText: 'Primeiro livro: sugestões?' }).waitFor();
    await shotBothScales(ana, 'main-layout');
  });

  it('gates right-click menus by rights', async () => {
    // The member cannot manage channels: no create entries, no channel menu.
    await bia.locator('.sb-header').click({ button: 'right' });
    expect(await menuEntries(bia)).toEqual(['Copiar convite' + invite, 'Configurações do servidor']);
    await bia.keyboard.press('Escape');
    await bia.locator('.sb-row', { hasText: 'partidas' }).click({ button: 'right' });
    expect(await bia.getByRole('menu').count()).toBe(0);
    // Nobody moderates the owner.
    await bia.locator('.member-row', { hasText: 'ana' }).click({ button: 'right' });
    expect(await menuEntries(bia)).toEqual([]);
    await bia.keyboard.press('Escape');

    // The owner may kick and ban the member, and manage channels.
    await ana.locator('.member-row', { hasText: 'bia' }).click({ button: 'right' });
    const entries = await menuEntries(ana);
    expect(entries).toEqual(
      expect.arrayContaining(['Mutar no servidor', 'Expulsar do servidor', 'Banir do servidor']),
    );
    await ana.getByRole('slider', { name: 'Volume de bia' }).waitFor();
    await shotBothScales(ana, 'member-menu', async () => {
      await ana.locator('.member-row', { hasText: 'bia' }).click({ button: 'right' });
    });
    await ana.keyboard.press('Escape');
    await ana.locator('.sb-row', { hasText: 'partidas' }).click({ button: 'right' });
    expect(await menuEntries(ana)).toEqual(
      expect.arrayContaining(['Mover para cima', 'Mover para baixo', 'Sem categoria']),
    );
    await ana.keyboard.press('Escape');
  });

  it('shows "reconectando…" while the backend is down and recovers after it restarts', async () => {
    const channel = (await ana.locator('.sb-row.selected .sb-row-name').first().textContent()) ?? '';
    await backend.stop();
    await ana.getByText('reconectando…', { exact: true }).waitFor({ timeout: 20_000 });
    const box = ana.getByRole('textbox', { name: `Mensagem para #${channel}` });
    await box.fill('durante a queda');
    await box.press('Enter');
    await ana.getByText('Sem conexão — a mensagem não foi enviada. Tente de novo.').waitFor();
    expect(await box.inputValue()).toBe('durante a queda');
    await backend.restart();
    await ana.getByText('reconectando…', { exact: true }).waitFor({ state: 'detached', timeout: 40_000 });
    await box.press('Enter');
    await expect.poll(() => box.inputValue()).toBe('');
    await expect.poll(() => ana.locator('.msg.pending').count(), { timeout: 10_000 }).toBe(0);
    // History was loaded again after the reconnection.
    await ana.locator('.msg', { hasText: 'Valeu, Ana!' }).waitFor();
  });

  it('keeps a dragged server order after a reload', async () => {
    await createServer(ana, 'Noite de Jogos');
    const rail = ana.getByRole('navigation', { name: 'Servidores' });
    const order = () =>
      rail.locator('.rail-server').evaluateAll((els) => els.map((e) => e.getAttribute('aria-label')));
    expect(await order()).toEqual(['Clube do Livro', 'Noite de Jogos']);
    const entry = (name: string) => ana.locator(`.rail-entry:has(> button[aria-label="${name}"])`);
    const saved = ana.waitForResponse(
      (r) => r.url().endsWith('/me/server-order') && r.request().method() === 'PUT',
    );
    await entry('Noite de Jogos').dragTo(entry('Clube do Livro'));
    await expect.poll(order).toEqual(['Noite de Jogos', 'Clube do Livro']);
    // The reload comes once the backend has answered the order request.
    expect((await saved).status()).toBe(204);
    await ana.reload();
    await rail.waitFor();
    await expect.poll(order).toEqual(['Noite de Jogos', 'Clube do Livro']);
  });
});
