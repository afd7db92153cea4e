// Friends and direct messages in the browser variant against the real
// backend, with two people: a request by name, its acceptance, presence on
// both sides, the profile card opened from the member list, a private message
// with its unread badge and sound, and the friendship ended from the list.
// Screenshots of the friends screen, a conversation and the card at both
// interface sizes land in e2e/out/.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, startBackend, stopBackend, type Backend } from './harness';
import { parts, skipWithout } from './needs';
import { anaAndBiaOnServer, railButton, shotBothScales } from './ui_helpers';

// Every oscillator the page starts, by frequency: the interface cues are
// synthesized, so a cue is heard when its tones are started.
const TONE_PROBE = `(() => {
  window.__tones = [];
  const create = AudioContext.prototype.createOscillator;
  AudioContext.prototype.createOscillator = function () {
    const osc = create.call(this);
    const start = osc.start.bind(osc);
    osc.start = (when) => {
      window.__tones.push(Math.round(osc.frequency.value));
      return start(when);
    };
    return osc;
  };
})();`;
/** The two tones of the direct-message cue. */
const DM_CUE = [880, 1175];

const tones = (page: Page) => page.evaluate(() => (window as unknown as { __tones: number[] }).__tones);
const heardDmCue = async (page: Page) => {
  const t = await tones(page);
  return t.some((f, i) => f === DM_CUE[0] && t[i + 1] === DM_CUE[1]);
};

const friendsEntry = (page: Page) =>
  page.getByRole('navigation', { name: 'Mensagens diretas' }).getByRole('button', { name: /^Amigos/ });
const tab = (page: Page, name: string) => page.getByRole('tab', { name: new RegExp(`^${name}`) });
const section = (page: Page, title: string) => page.getByRole('region', { name: title });
const dmRow = (page: Page, name: string) => page.locator('.dm-row', { hasText: name });

/** Screenshots once the rows' 150 ms colour changes have settled. */
async function settledShots(page: Page, name: string, reopen?: () => Promise<void>) {
  await page.waitForTimeout(250);
  await shotBothScales(page, name, reopen);
}

async function openFriends(page: Page) {
  await railButton(page, 'Início').click();
  await friendsEntry(page).click();
  await page.getByRole('region', { name: 'Amigos' }).waitFor();
}

describe.skipIf(skipWithout({ ...parts.backendBuild(), ...parts.pageBuild(), ...parts.chromium() }))(
  'friends and direct messages',
  () => {
    let backend: Backend;
    let browser: Browser;
    let ana: Page;
    let bia: Page;

    beforeAll(async () => {
      backend = await startBackend();
      browser = await launchChromium();
      ({ ana, bia } = await anaAndBiaOnServer(browser, backend.url, 'Clube do Livro', TONE_PROBE));
      await ana.locator('.member-list').getByText('bia').waitFor();
    });

    afterAll(async () => {
      await browser?.close();
      await stopBackend(backend);
    });

    it('a request to an unknown name gets its error; one to bia is sent', async () => {
      await openFriends(ana);
      await ana.getByText('Nenhum amigo online agora.').waitFor();
      await tab(ana, 'Adicionar amigo').click();
      const field = ana.getByPlaceholder('nome de usuário');
      await field.fill('ninguem-aqui');
      await field.press('Enter');
      await ana.getByText('Usuário não encontrado.').waitFor();
      expect(await field.inputValue()).toBe('ninguem-aqui');
      await settledShots(ana, 'friends-add');

      await field.fill('  bia ');
      await ana.getByRole('button', { name: 'Enviar pedido' }).click();
      await ana.getByText('Pedido enviado para bia.').waitFor();
      expect(await field.inputValue()).toBe('');
      await tab(ana, 'Pendentes').click();
      await section(ana, 'Enviados — 1').getByText('bia').waitFor();
    });

    it('bia sees the request under pending and accepts; both see each other online', async () => {
      await railButton(bia, 'Início').click();
      await expect.poll(() => friendsEntry(bia).textContent()).toBe('Amigos1');
      await friendsEntry(bia).click();
      await expect.poll(() => tab(bia, 'Pendentes').textContent()).toBe('Pendentes1');
      await tab(bia, 'Pendentes').click();
      const received = section(bia, 'Recebidos — 1');
      await received.getByText('Pedido recebido').waitFor();
      await settledShots(bia, 'friends-pending');
      await received.getByRole('button', { name: 'Aceitar' }).click();
      await section(bia, 'Recebidos — 0').waitFor();

      await tab(bia, 'Online').click();
      await section(bia, 'Online — 1').getByText('ana').waitFor();
      await tab(ana, 'Online').click();
      const online = section(ana, 'Online — 1');
      await online.getByText('bia').waitFor();
      await online.getByText('Online', { exact: true }).waitFor();
      await settledShots(ana, 'friends');
    });

    it("ana opens bia's card from the member list and writes to her", async () => {
      await railButton(ana, 'Clube do Livro').click();
      const openCard = async () => {
        await ana.locator('.member-row', { hasText: 'bia' }).click();
        await ana.getByRole('dialog', { name: 'Perfil de bia' }).waitFor();
      };
      await openCard();
      const card = ana.getByRole('dialog', { name: 'Perfil de bia' });
      await card.getByText('Amigos', { exact: true }).waitFor();
      await card.getByRole('slider', { name: 'Volume de bia' }).waitFor();
      await settledShots(ana, 'profile-card', openCard);
      // The card stays inside the window at the larger size too.
      await ana.keyboard.press('Control+Equal');
      await ana.keyboard.press('Control+Equal');
      await openCard();
      const box = (await card.boundingBox())!;
      expect(box.x + box.width).toBeLessThanOrEqual(1280);
      expect(box.y + box.height).toBeLessThanOrEqual(800);
      await ana.keyboard.press('Escape');
      await card.waitFor({ state: 'detached' });
      await ana.keyboard.press('Control+0');

      await openCard();
      await card.getByRole('button', { name: 'Mensagem' }).click();
      await card.waitFor({ state: 'detached' });
      const composer = ana.getByRole('textbox', { name: 'Mensagem para bia' });
      await composer.fill('Oi, Bia! Agora somos amigas.');
      await composer.press('Enter');
      await ana.locator('.msg', { hasText: 'Oi, Bia! Agora somos amigas.' }).waitFor();
      await expect.poll(() => ana.locator('.msg.pending').count(), { timeout: 10_000 }).toBe(0);

      // Her own card, opened low in the window at the larger size, is lifted inside it.
      await ana.keyboard.press('Control+Equal');
      await ana.keyboard.press('Control+Equal');
      await ana.getByRole('button', { name: 'Perfil de ana' }).last().click();
      const own = ana.getByRole('dialog', { name: 'Perfil de ana' });
      await own.getByText('(você)').waitFor();
      expect(await own.getByRole('button', { name: 'Mensagem' }).count()).toBe(0);
      const ownBox = (await own.boundingBox())!;
      expect(ownBox.y).toBeGreaterThanOrEqual(8 * 1.25);
      expect(ownBox.y + ownBox.height).toBeLessThanOrEqual(800 - 8 * 1.25 + 1);
      await ana.keyboard.press('Escape');
      await ana.keyboard.press('Control+0');
    });

    it('bia gets the unread badge and the sound; opening the conversation clears the badge', async () => {
      // bia is on her friends page: the conversation is not on screen.
      const row = dmRow(bia, 'ana');
      await row.waitFor();
      await expect.poll(() => row.locator('.count-badge').textContent()).toBe('1');
      expect(await row.locator('.dm-row-preview').textContent()).toBe('Oi, Bia! Agora somos amigas.');
      await expect.poll(() => heardDmCue(bia)).toBe(true);
      await row.click();
      await bia.locator('.msg', { hasText: 'Oi, Bia! Agora somos amigas.' }).waitFor();
      await expect.poll(() => row.locator('.count-badge').count()).toBe(0);
      await settledShots(bia, 'conversation');
    });

    it('ana ends the friendship from the list and both lists are empty', async () => {
      await openFriends(ana);
      await tab(ana, 'Todos').click();
      const row = ana.locator('.friend-row', { hasText: 'bia' });
      await row.hover();
      await row.getByRole('button', { name: 'Desfazer amizade' }).click();
      await row.getByText('Desfazer amizade?').waitFor();
      await row.getByRole('button', { name: 'Sim' }).click();
      await ana.getByText('Você ainda não adicionou ninguém.').waitFor();

      await friendsEntry(bia).click();
      await tab(bia, 'Todos').click();
      await bia.getByText('Você ainda não adicionou ninguém.').waitFor();
    });
  },
);
