// The shared missions list in the browser variant against the real backend:
// two members add, tick, rename and clear missions and each sees the other's
// changes live; the overlay page opened beside the main window follows the
// server chosen there. Pictures of the panel and the overlay land in e2e/out/.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, startBackend, stopBackend, type Backend } from './harness';
import { parts, skipWithout } from './needs';
import { anaAndBiaOnServer, createServer, railButton, shot, shotBothScales } from './ui_helpers';

const PLACEHOLDER = 'Nova missão (ex.: Prapor — Background Check: achar o relógio na Customs)';

async function openMissions(page: Page) {
  await page.locator('.sb-quests').click();
  await page.getByRole('region', { name: 'Missões' }).waitFor();
}

const row = (page: Page, title: string) =>
  page.locator('.mission-row').filter({ has: page.getByRole('button', { name: title, exact: true }) });
const titles = (page: Page) => page.locator('.mission-title').allTextContents();
const counts = (page: Page) => page.locator('.missions-counts').textContent();

async function addMission(page: Page, title: string) {
  const field = page.getByPlaceholder(PLACEHOLDER);
  await field.fill(title);
  await field.press('Enter');
  await expect.poll(() => field.inputValue()).toBe('');
}

async function rename(page: Page, from: string, keys: string) {
  await page.getByRole('button', { name: from, exact: true }).dblclick();
  const field = page.getByRole('textbox', { name: 'Título da missão' });
  await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
  await field.fill(keys);
  await field.press('Enter');
  await field.waitFor({ state: 'detached' });
}

describe.skipIf(skipWithout({ ...parts.backendBuild(), ...parts.pageBuild(), ...parts.chromium() }))(
  'missions shared by a server',
  () => {
    let backend: Backend;
    let browser: Browser;
    let ana: Page;
    let bia: Page;

    beforeAll(async () => {
      backend = await startBackend();
      browser = await launchChromium();
      ({ ana, bia } = await anaAndBiaOnServer(browser, backend.url, 'Esquadrão'));
      await railButton(ana, 'Esquadrão').click();
      await openMissions(ana);
      await openMissions(bia);
    });

    afterAll(async () => {
      await browser?.close();
      await stopBackend(backend);
    });

    it('starts empty, refuses a title of spaces and stops at 120 characters', async () => {
      expect(await counts(ana)).toBe('0 abertas · 0 concluídas');
      await ana.getByText('Nenhuma missão ainda').waitFor();
      await shotBothScales(ana, 'missions-empty');
      const field = ana.getByPlaceholder(PLACEHOLDER);
      await field.fill('    ');
      expect(await ana.getByRole('button', { name: 'Adicionar', exact: true }).isDisabled()).toBe(true);
      await field.press('Enter');
      await field.fill('x'.repeat(130));
      expect((await field.inputValue()).length).toBe(120);
      await field.fill('');
      // Only the desktop host opens an overlay window from here.
      expect(await ana.getByRole('button', { name: /Overlay no jogo/ }).count()).toBe(0);
    });

    it('shows what one member adds, ticks and renames to the other at once', async () => {
      await addMission(ana, 'Achar o relógio na Customs');
      await addMission(bia, 'Extrair pela Woods');
      await addMission(ana, 'Vender os relógios');
      const all = ['Achar o relógio na Customs', 'Extrair pela Woods', 'Vender os relógios'];
      for (const p of [ana, bia]) await expect.poll(() => titles(p)).toEqual(all);

      await row(bia, 'Achar o relógio na Customs').getByRole('button', { name: 'Concluir' }).click();
      await expect.poll(() => counts(ana)).toBe('2 abertas · 1 concluída');
      // Done ones move below the open ones, with who ticked them.
      expect(await titles(ana)).toEqual([
        'Extrair pela Woods',
        'Vender os relógios',
        'Achar o relógio na Customs',
      ]);
      expect(await row(ana, 'Achar o relógio na Customs').locator('.mission-by').textContent()).toBe(
        'por bia',
      );

      await rename(ana, 'Extrair pela Woods', '  Extrair pela Shoreline  ');
      await expect
        .poll(() => titles(bia))
        .toEqual(['Extrair pela Shoreline', 'Vender os relógios', 'Achar o relógio na Customs']);

      await row(ana, 'Achar o relógio na Customs').getByRole('button', { name: 'Reabrir' }).click();
      await expect.poll(() => counts(bia)).toBe('3 abertas · 0 concluídas');
    });

    it('keeps a title when an edit is emptied, too long or cancelled', async () => {
      const before = await titles(bia);
      await rename(ana, 'Vender os relógios', '     ');
      await rename(ana, 'Vender os relógios', 'y'.repeat(121));
      await ana.getByRole('button', { name: 'Vender os relógios', exact: true }).dblclick();
      const field = ana.getByRole('textbox', { name: 'Título da missão' });
      await field.fill('Outra coisa');
      await field.press('Escape');
      await field.waitFor({ state: 'detached' });
      // A change that did go through afterwards arrives alone: nothing else was stored.
      await row(ana, 'Vender os relógios').getByRole('button', { name: 'Concluir' }).click();
      await expect.poll(() => counts(bia)).toBe('2 abertas · 1 concluída');
      expect([...(await titles(bia))].sort()).toEqual([...before].sort());
      expect(await titles(ana)).toContain('Vender os relógios');
    });

    it('hides done missions, clears them for everyone and deletes one', async () => {
      await ana.getByRole('button', { name: 'Esconder concluídas' }).click();
      expect(await titles(ana)).not.toContain('Vender os relógios');
      await ana.getByRole('button', { name: 'Mostrar concluídas' }).click();
      await ana.locator('.mission-row').first().hover();
      await shotBothScales(ana, 'missions-panel');

      await bia.getByRole('button', { name: /limpar concluídas/ }).click();
      await expect.poll(() => titles(ana)).toEqual(['Achar o relógio na Customs', 'Extrair pela Shoreline']);
      expect(await ana.getByRole('button', { name: /concluídas/ }).count()).toBe(0);

      await row(bia, 'Extrair pela Shoreline').hover();
      await row(bia, 'Extrair pela Shoreline').getByRole('button', { name: 'Apagar' }).click();
      await expect.poll(() => titles(ana)).toEqual(['Achar o relógio na Customs']);
    });

    it('the overlay page beside the main window follows its server and ticks missions off', async () => {
      const overlay = await ana.context().newPage();
      await overlay.setViewportSize({ width: 300, height: 360 });
      await overlay.goto(backend.url + '/?overlay=1');
      await overlay.locator('.overlay-name', { hasText: 'Esquadrão' }).waitFor();
      await overlay.getByRole('button', { name: 'Achar o relógio na Customs' }).waitFor();
      expect(await overlay.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe(
        'rgba(0, 0, 0, 0)',
      );
      await shot(overlay, 'missions-overlay-browser');

      // A tick in the overlay is seen by the other member.
      await overlay.getByRole('button', { name: 'Achar o relógio na Customs' }).click();
      await expect.poll(() => counts(bia)).toBe('0 abertas · 1 concluída');
      // A change by the other member reaches the overlay through its own gateway.
      await addMission(bia, 'Comprar munição');
      await overlay.getByRole('button', { name: 'Comprar munição' }).waitFor();

      // Another server chosen in the main window: the overlay follows without reopening.
      await createServer(ana, 'Raid');
      await railButton(ana, 'Raid').click();
      await overlay.locator('.overlay-name', { hasText: 'Raid' }).waitFor();
      await overlay.getByText('Sem missões — adicione na aba Missões do servidor.').waitFor();
      await railButton(ana, 'Esquadrão').click();
      await overlay.getByRole('button', { name: 'Comprar munição' }).waitFor();
      await overlay.close();
    });
  },
);
