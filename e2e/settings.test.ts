// The user's settings dialog in the browser variant against the real backend:
// every page at both interface sizes, a picture change, a shortcut bound on
// "Atalhos" toggling mute, a password change that retires the old password,
// and signing out to another account with nothing of the first one left.
// Screenshots land in e2e/out/ for a human look at sizes and colours.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, removeDataDir, startBackend, type Backend } from './harness';
import { parts, skipWithout } from './needs';
import { createServer, railButton, shot, signUp } from './ui_helpers';

// The password signUp gives every account.
const OLD_PASSWORD = 'senha-muito-boa';
const NEW_PASSWORD = 'senha-nova-melhor';
// A 2 × 2 PNG: enough for the picture pipeline to decode, crop and re-encode.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
);

const SECTIONS = [
  ['account', 'Minha conta'],
  ['voice', 'Voz e vídeo'],
  ['binds', 'Atalhos'],
  ['appearance', 'Aparência'],
  ['about', 'Sobre'],
  ['logout', 'Sair da conta'],
] as const;

async function signInInPage(page: Page, email: string, password: string) {
  await page.getByRole('textbox', { name: 'E-mail' }).fill(email);
  await page.getByLabel('Senha').fill(password);
  await page.getByRole('button', { name: 'Entrar', exact: true }).click();
}

async function api(backend: Backend, path: string, token: string | null, body?: unknown) {
  const res = await fetch(`${backend.url}${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, token: res.headers.get('set-auth-token') };
}

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Configurações' });
const section = (page: Page, label: string) => dialog(page).getByRole('button', { name: label, exact: true });

async function openSettings(page: Page) {
  await page.getByRole('button', { name: 'Configurações' }).click();
  await dialog(page).waitFor();
}

describe.skipIf(skipWithout({ ...parts.backendBuild(), ...parts.pageBuild(), ...parts.chromium() }))(
  'settings dialog',
  () => {
    let backend: Backend;
    let browser: Browser;
    let page: Page;

    beforeAll(async () => {
      backend = await startBackend();
      browser = await launchChromium();
      page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
      await signUp(page, backend.url, 'ana@velicor.test');
    });

    afterAll(async () => {
      await browser?.close();
      if (backend) {
        await backend.stop();
        removeDataDir(backend);
      }
    });

    it('opens from the gear on "Minha conta", shows every page at both sizes, and gives the focus back', async () => {
      const gear = page.getByRole('button', { name: 'Configurações' });
      await gear.focus();
      await page.keyboard.press('Enter');
      await dialog(page).waitFor();
      await page.getByRole('heading', { name: 'Minha conta' }).waitFor();
      await page.getByText('ana@velicor.test').waitFor();
      for (const [id, label] of SECTIONS) {
        await section(page, label).click();
        await page.getByRole('heading', { name: label }).waitFor();
        if (id === 'voice') {
          // The device list is complete once the capture permission came back.
          await expect
            .poll(() => page.getByRole('combobox', { name: 'Microfone' }).inputValue())
            .not.toBe('');
          // The microphone test hears the fake device's beeps.
          await expect
            .poll(() => page.locator('[data-testid="mic-meter"] .vs-seg.accent').count(), { timeout: 10_000 })
            .toBeGreaterThan(0);
        }
        await page.mouse.move(0, 0);
        await page.waitForTimeout(200); // hover colours fade out over 150 ms
        await shot(page, `settings-${id}-1`);
        await page.keyboard.press('Control+Equal');
        await page.keyboard.press('Control+Equal');
        await page.keyboard.press('Control+Equal');
        await shot(page, `settings-${id}-1.25`);
        await page.keyboard.press('Control+0');
      }
      // Tab stays inside the dialog however far it goes.
      for (let i = 0; i < 30; i++) {
        await page.keyboard.press('Tab');
        expect(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'))).toBe(true);
      }
      await page.keyboard.press('Escape');
      await dialog(page).waitFor({ state: 'detached' });
      expect(await gear.evaluate((el) => el === document.activeElement)).toBe(true);
    });

    it('the size buttons follow Ctrl+= while the page is open', async () => {
      await openSettings(page);
      await section(page, 'Aparência').click();
      const checked = () => page.getByRole('radio', { checked: true }).textContent();
      expect(await checked()).toBe('Normal (100%)');
      await page.keyboard.press('Control+Equal');
      expect(await checked()).toBe('Grande (110%)');
      await page.getByRole('radio', { name: 'Normal (100%)' }).click();
      expect(await page.evaluate(() => localStorage.getItem('vorna.uiScale'))).toBe('1');
      await page.keyboard.press('Escape');
    });

    it('changes the picture through the picture pipeline', async () => {
      await openSettings(page);
      await page
        .getByTestId('avatar-picker')
        .setInputFiles({ name: 'eu.png', mimeType: 'image/png', buffer: PNG });
      await dialog(page).locator('.st-avatar-btn img.avatar').waitFor();
      await page.keyboard.press('Escape');
      await page.locator('.voice-bar img.avatar, .voice-user img.avatar').first().waitFor();
    });

    it('a key bound on "Atalhos" toggles mute; Escape while recording only cancels', async () => {
      await openSettings(page);
      await section(page, 'Atalhos').click();
      const gravar = page.getByRole('button', { name: 'Gravar: Mutar/desmutar microfone' });
      await gravar.click();
      await page.getByText('Pressione tecla ou mouse… (Esc cancela)').waitFor();
      await page.keyboard.press('Escape');
      await expect.poll(() => page.getByText('Pressione tecla ou mouse…').count()).toBe(0);
      expect(await dialog(page).count()).toBe(1);
      await gravar.click();
      await page.keyboard.down('Shift');
      await page.getByText('Pressione tecla ou mouse… (Esc cancela)').waitFor();
      await page.keyboard.press('F8');
      await page.keyboard.up('Shift');
      await page.locator('[data-action="toggleMute"] kbd', { hasText: 'Shift + F8' }).waitFor();
      await shot(page, 'settings-binds-bound-1');
      await page.keyboard.press('Escape');
      await dialog(page).waitFor({ state: 'detached' });

      await page.getByRole('button', { name: 'Mutar', exact: true }).waitFor();
      await page.keyboard.press('Shift+F8');
      await page.getByRole('button', { name: 'Desmutar', exact: true }).waitFor();
      await page.keyboard.press('Shift+F8');
      await page.getByRole('button', { name: 'Mutar', exact: true }).waitFor();
      // Kept across a reload, and still served.
      await page.reload();
      await page.getByRole('button', { name: 'Mutar', exact: true }).waitFor();
      await page.keyboard.press('Shift+F8');
      await page.getByRole('button', { name: 'Desmutar', exact: true }).waitFor();
      await page.keyboard.press('Shift+F8');
      await page.getByRole('button', { name: 'Mutar', exact: true }).waitFor();
    });

    it('changes the password: a wrong current one is refused, then the old one no longer signs in', async () => {
      const other = await api(backend, '/api/auth/sign-in/email', null, {
        email: 'ana@velicor.test',
        password: OLD_PASSWORD,
      });
      expect(other.status).toBe(200);
      await openSettings(page);
      const fill = async (current: string, next: string, confirm: string) => {
        await page.getByPlaceholder('Senha atual').fill(current);
        await page.getByPlaceholder('Nova senha (8+ caracteres)').fill(next);
        await page.getByPlaceholder('Confirmar nova senha').fill(confirm);
        await page.getByPlaceholder('Confirmar nova senha').press('Enter');
      };
      await fill('nao-e-essa', NEW_PASSWORD, NEW_PASSWORD);
      await page.getByText('Senha atual incorreta.').waitFor();
      await fill(OLD_PASSWORD, 'curta', 'curta');
      await page.getByText('A nova senha precisa de 8+ caracteres.').waitFor();
      await fill(OLD_PASSWORD, NEW_PASSWORD, NEW_PASSWORD + 'x');
      await page.getByText('A confirmação não bate.').waitFor();
      await fill(OLD_PASSWORD, NEW_PASSWORD, NEW_PASSWORD);
      await page.getByText('Senha alterada.').waitFor();
      expect(await page.getByPlaceholder('Senha atual').inputValue()).toBe('');
      await shot(page, 'settings-account-password-1');
      await page.keyboard.press('Escape');

      const signIn = (password: string) =>
        api(backend, '/api/auth/sign-in/email', null, { email: 'ana@velicor.test', password });
      expect((await signIn(OLD_PASSWORD)).status).toBe(401);
      expect((await signIn(NEW_PASSWORD)).status).toBe(200);
      // Other sessions are kept.
      expect((await api(backend, '/bootstrap', other.token)).status).toBe(200);
    });

    it('signs out to the sign-in screen; the backend session ends; another user sees nothing of the first', async () => {
      await createServer(page, 'Clube da Ana');
      const anaToken = await page.evaluate(() => localStorage.getItem('vorna.token'));
      expect(anaToken).toBeTruthy();
      const bia = await api(backend, '/api/auth/sign-up/email', null, {
        name: 'bia',
        email: 'bia@velicor.test',
        password: OLD_PASSWORD,
      });
      expect(bia.status).toBe(200);

      await openSettings(page);
      await section(page, 'Sair da conta').click();
      await page.getByText('Você sai da conta neste aparelho; a chamada é encerrada.').waitFor();
      await page.getByRole('button', { name: 'Sair (ana)' }).click();
      await page.getByRole('button', { name: 'Entrar', exact: true }).waitFor();
      expect(await dialog(page).count()).toBe(0);
      expect(await page.evaluate(() => localStorage.getItem('vorna.token'))).toBeNull();
      expect((await api(backend, '/bootstrap', anaToken)).status).toBe(401);

      // The old password is refused on the form too; the new one is not needed for bia.
      await signInInPage(page, 'ana@velicor.test', OLD_PASSWORD);
      await page.getByText('E-mail ou senha incorretos.').waitFor();
      await signInInPage(page, 'bia@velicor.test', OLD_PASSWORD);
      await page.getByRole('navigation', { name: 'Servidores' }).waitFor();
      await page.getByText('Tudo quieto por aqui').waitFor();
      const text = await page.evaluate(() => document.body.innerText);
      expect(text).not.toContain('Clube da Ana');
      expect(text).not.toMatch(/\bana\b/);
      expect(await railButton(page, 'Clube da Ana').count()).toBe(0);
      await openSettings(page);
      await page.getByText('bia@velicor.test').waitFor();
      expect(await page.getByPlaceholder('Nome de usuário').inputValue()).toBe('bia');
      expect(await dialog(page).innerText()).not.toContain('ana@velicor.test');
      await page.keyboard.press('Escape');
    });
  },
);
