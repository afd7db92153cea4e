// A server run from its settings in the browser variant against the real
// backend, with an owner, a moderator and a plain member: a role with the
// right to kick and ban, hoisted and coloured, handed to the moderator; the
// member list grouping him; a kick that takes the member out live; roles at or
// above the moderator's own closed to him on both sides; a ban, an unban, a
// member leaving and a ban of someone who already left. Screenshots of every
// page at both sizes land in e2e/out/ for a human look.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, removeDataDir, startBackend, type Backend } from './harness';
import { parts, skipWithout } from './needs';
import { createServer, joinServer, railButton, shotBothScales, signUp } from './ui_helpers';

const SERVER = 'Clube';
// A 2 × 2 PNG: enough for the icon pipeline to decode, crop and re-encode.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
);
const READ_ONLY = 'Esse cargo está no seu nível ou acima — só leitura.';

const dialog = (page: Page) => page.getByRole('dialog', { name: SERVER });
const section = (page: Page, label: string) => dialog(page).getByRole('button', { name: label, exact: true });
const roleRow = (page: Page, name: string) =>
  dialog(page)
    .getByRole('list', { name: 'Cargos' })
    .getByRole('button', { name: new RegExp(`^${name}`) });
const memberRow = (page: Page, name: string) =>
  dialog(page).getByRole('list', { name: 'Membros' }).getByRole('button', { name, exact: true });

/** Opens the server's settings from the sidebar header's menu, on a section. */
async function openSettings(page: Page, label = 'Visão geral') {
  await railButton(page, SERVER).click();
  await page.locator('.sb-header').click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Configurações do servidor' }).click();
  await dialog(page).waitFor();
  if (label !== 'Visão geral') await section(page, label).click();
  await page.getByRole('heading', { name: label }).waitFor();
  await settle(page);
}

/** Lets the 150 ms colour fades of a fresh selection finish, so a screenshot shows the settled page. */
const settle = (page: Page) => page.waitForTimeout(200);

/** A REST call with the page's own session, as a client that skips the interface would make it. */
async function rest(page: Page, method: string, path: string, body?: unknown) {
  return page.evaluate(
    async ({ method, path, body }) => {
      const res = await fetch(path, {
        method,
        headers: {
          'content-type': 'application/json',
          authorization: `Bearer ${localStorage.getItem('vorna.token') ?? ''}`,
        },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      return { status: res.status, json: res.status === 204 ? null : await res.json() };
    },
    { method, path, body },
  );
}

describe.skipIf(skipWithout({ ...parts.backendBuild(), ...parts.pageBuild(), ...parts.chromium() }))(
  'server settings',
  () => {
    let backend: Backend;
    let browser: Browser;
    let dona: Page;
    let moe: Page;
    let zeca: Page;
    let invite = '';

    beforeAll(async () => {
      backend = await startBackend();
      browser = await launchChromium();
      const page = async () => {
        const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
        await ctx.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: backend.url });
        return ctx.newPage();
      };
      [dona, moe, zeca] = [await page(), await page(), await page()];
      await signUp(dona, backend.url, 'dona@velicor.test');
      invite = await createServer(dona, SERVER);
      for (const [p, email] of [
        [moe, 'moe@velicor.test'],
        [zeca, 'zeca@velicor.test'],
      ] as const) {
        await signUp(p, backend.url, email);
        await joinServer(p, invite);
        await railButton(p, SERVER).waitFor();
      }
      await dona.locator('.member-list').getByText('zeca').waitFor();
    });

    afterAll(async () => {
      await browser?.close();
      if (backend) {
        await backend.stop();
        removeDataDir(backend);
      }
    });

    it('shows the overview; copying puts the invite on the clipboard; name, icon and invite change for everyone', async () => {
      await openSettings(dona);
      const code = dona.getByTestId('invite-code');
      expect(await code.textContent()).toBe(invite);
      await dona.getByRole('button', { name: /Copiar/ }).click();
      await dona.getByRole('button', { name: /Copiado/ }).waitFor();
      expect(await dona.evaluate(() => navigator.clipboard.readText())).toBe(invite);
      await shotBothScales(dona, 'server-settings-overview', () => openSettings(dona));

      await openSettings(dona);
      await dona.getByRole('button', { name: /Gerar novo/ }).click();
      await expect.poll(() => code.textContent()).not.toBe(invite);
      invite = (await code.textContent()) ?? '';

      await dona
        .getByTestId('settings-icon-picker')
        .setInputFiles({ name: 'icone.png', mimeType: 'image/png', buffer: PNG });
      await dona.locator('.ss-icon img').waitFor();
      await railButton(zeca, SERVER).locator('img').waitFor();

      const name = dona.getByLabel('Nome do servidor');
      await name.fill('  Clube Novo ');
      await name.press('Enter');
      await railButton(zeca, 'Clube Novo').waitFor();
      await dona.getByRole('dialog', { name: 'Clube Novo' }).waitFor();
      await name.fill(SERVER);
      await dona.getByRole('button', { name: 'Salvar' }).click();
      await dialog(dona).waitFor();
      await railButton(zeca, SERVER).waitFor();
      await dona.keyboard.press('Escape');
    });

    it('the owner creates a hoisted, coloured role that may kick and ban, and gives it to the moderator', async () => {
      await openSettings(dona, 'Cargos');
      await dona.getByText('Nenhum cargo ainda.').waitFor();
      await dona.getByRole('button', { name: 'Novo cargo' }).click();
      const name = dona.getByLabel('Nome do cargo');
      await expect.poll(() => name.inputValue()).toBe('novo cargo');
      await name.fill('Moderação');
      await dona.getByRole('radio', { name: '#e0766f' }).click();
      await dona.getByRole('checkbox', { name: /Exibir separado na lista de membros/ }).check();
      await dona.getByRole('checkbox', { name: /^Expulsar e banir/ }).check();
      await dona.getByRole('checkbox', { name: /^Gerenciar cargos/ }).check();
      await dona.getByRole('button', { name: 'Salvar alterações' }).click();
      await roleRow(dona, 'Moderação').waitFor();
      await expect
        .poll(() => dona.getByRole('button', { name: 'Salvar alterações' }).isDisabled())
        .toBe(true);

      // A second role below, for the moderator to manage.
      await dona.getByRole('button', { name: 'Novo cargo' }).click();
      await expect.poll(() => name.inputValue()).toBe('novo cargo');
      await name.fill('Novato');
      await dona.getByRole('button', { name: 'Salvar alterações' }).click();
      await roleRow(dona, 'Novato').waitFor();
      await roleRow(dona, 'Moderação').click();
      await settle(dona);
      await shotBothScales(dona, 'server-settings-roles', async () => {
        await openSettings(dona, 'Cargos');
        await roleRow(dona, 'Moderação').click();
        await settle(dona);
      });

      await openSettings(dona, 'Membros');
      await memberRow(dona, 'moe').click();
      await dona.getByRole('checkbox', { name: 'Moderação' }).click();
      await expect
        .poll(() => dona.getByRole('checkbox', { name: 'Moderação' }).getAttribute('aria-checked'))
        .toBe('true');
      await settle(dona);
      await shotBothScales(dona, 'server-settings-members', async () => {
        await openSettings(dona, 'Membros');
        await memberRow(dona, 'moe').click();
        await settle(dona);
      });
    });

    it('the member list puts the moderator under his role, in its colour, for everyone', async () => {
      for (const page of [dona, zeca]) {
        const group = page.locator('.member-list .member-group', { hasText: 'Moderação' });
        await group.waitFor();
        expect(await group.locator('.member-caption').textContent()).toBe('Moderação — 1');
        const name = group.locator('.member-row .member-name span').first();
        expect(await name.textContent()).toBe('moe');
        expect(await name.evaluate((e) => getComputedStyle(e).color)).toBe('rgb(224, 118, 111)');
      }
    });

    it('the moderator cannot edit roles at or above his own, on either side; a role below is his', async () => {
      await openSettings(moe, 'Cargos');
      await roleRow(moe, 'Moderação').click();
      await moe.getByText(READ_ONLY).waitFor();
      expect(await moe.getByLabel('Nome do cargo').isDisabled()).toBe(true);
      expect(await moe.getByRole('button', { name: 'Salvar alterações' }).count()).toBe(0);
      await roleRow(moe, 'Novato').click();
      expect(await moe.getByLabel('Nome do cargo').isDisabled()).toBe(false);
      expect(await moe.getByText(READ_ONLY).count()).toBe(0);

      // Skipping the interface changes nothing: the backend refuses his own role.
      const server = (await rest(moe, 'GET', '/bootstrap')).json as {
        servers: Array<{ roles: Array<{ id: string; name: string }> }>;
      };
      const own = server.servers[0]!.roles.find((r) => r.name === 'Moderação')!;
      const refused = await rest(moe, 'PATCH', `/roles/${own.id}`, { name: 'Chefe', permissions: 63 });
      expect(refused.status).toBe(403);
      await moe.keyboard.press('Escape');
    });

    it('the moderator kicks the member, who is taken out of the server live', async () => {
      await openSettings(moe, 'Membros');
      await memberRow(moe, 'zeca').click();
      await moe.getByRole('button', { name: 'Expulsar', exact: true }).click();
      await moe.getByText('Expulsar zeca?').waitFor();
      await moe.getByRole('button', { name: 'Confirmar' }).click();
      await railButton(zeca, SERVER).waitFor({ state: 'detached' });
      await memberRow(moe, 'zeca').waitFor({ state: 'detached' });
      await moe.keyboard.press('Escape');
    });

    it('the owner bans and unbans; a banned user cannot come back with the invite', async () => {
      await joinServer(zeca, invite);
      await railButton(zeca, SERVER).waitFor();
      await openSettings(dona, 'Membros');
      await memberRow(dona, 'zeca').click();
      await dona.getByRole('button', { name: 'Banir', exact: true }).click();
      await dona.getByText('Banir zeca?').waitFor();
      await dona.getByRole('button', { name: 'Confirmar' }).click();
      await railButton(zeca, SERVER).waitFor({ state: 'detached' });

      await joinServer(zeca, invite);
      await zeca.getByText('Você foi banido deste servidor.').waitFor();
      await zeca.keyboard.press('Escape');

      await section(dona, 'Banidos').click();
      const row = dona.locator('.ss-ban-row', { hasText: 'zeca' });
      await row.waitFor();
      expect(await row.textContent()).toMatch(/banido em \d{2}\/\d{2}\/\d{4}/);
      await shotBothScales(dona, 'server-settings-bans', () => openSettings(dona, 'Banidos'));
      await openSettings(dona, 'Banidos');
      await dona.getByRole('button', { name: 'Desbanir' }).click();
      await dona.getByText('Ninguém banido.').waitFor();
      await joinServer(zeca, invite);
      await railButton(zeca, SERVER).waitFor();
      await dona.keyboard.press('Escape');
    });

    it('a member leaves and the server leaves his rail; banned afterwards, the invite no longer lets him in', async () => {
      // What he wrote stays, and names him on the bans page once he is gone.
      const box = zeca.getByRole('textbox', { name: /^Mensagem para #/ });
      await box.fill('fui, tchau');
      await box.press('Enter');
      await dona.locator('.msg', { hasText: 'fui, tchau' }).waitFor();

      await openSettings(zeca, 'Sair do servidor');
      expect(await section(zeca, 'Banidos').count()).toBe(0);
      await shotBothScales(zeca, 'server-settings-leave', () => openSettings(zeca, 'Sair do servidor'));
      await openSettings(zeca, 'Sair do servidor');
      await zeca.getByRole('button', { name: `Sair de ${SERVER}` }).click();
      await dialog(zeca).waitFor({ state: 'detached' });
      await railButton(zeca, SERVER).waitFor({ state: 'detached' });
      await dona.locator('.member-list').getByText('zeca').waitFor({ state: 'detached' });

      await openSettings(dona, 'Banidos');
      await dona.getByText('Ninguém banido.').waitFor();
      const departed = dona.getByRole('list', { name: 'Saíram do servidor' });
      await departed.getByText('zeca').waitFor();
      await shotBothScales(dona, 'server-settings-bans-departed', () => openSettings(dona, 'Banidos'));
      await openSettings(dona, 'Banidos');
      await dona.getByRole('button', { name: 'Banir zeca' }).click();
      await dona
        .locator('.ss-ban-row', { hasText: 'zeca' })
        .getByRole('button', { name: 'Desbanir' })
        .waitFor();
      await departed.waitFor({ state: 'detached' });
      await joinServer(zeca, invite);
      await zeca.getByText('Você foi banido deste servidor.').waitFor();
      expect(await railButton(zeca, SERVER).count()).toBe(0);
      await dona.keyboard.press('Escape');
      await dialog(dona).waitFor({ state: 'detached' });
    });

    it('the owner is never offered to leave', async () => {
      await openSettings(dona);
      expect(await section(dona, 'Sair do servidor').count()).toBe(0);
      await dona.keyboard.press('Escape');
      await dialog(dona).waitFor({ state: 'detached' });
    });
  },
);
