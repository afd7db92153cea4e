// Steps of the main window's flows that several end-to-end files take: signing
// up, creating and joining a server, and screenshots at both interface sizes.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { repoRoot } from './harness';

export const outDir = join(repoRoot, 'e2e', 'out');

export async function shot(page: Page, name: string) {
  mkdirSync(outDir, { recursive: true });
  await page.screenshot({ path: join(outDir, `${name}.png`) });
}

/** Takes the same screenshot at factor 1 and 1.25 (through the size keys). */
export async function shotBothScales(page: Page, name: string, reopen?: () => Promise<void>) {
  await shot(page, `${name}-1`);
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+Equal');
  await page.keyboard.press('Control+Equal');
  if (reopen) await reopen();
  await shot(page, `${name}-1.25`);
  if (reopen) await page.keyboard.press('Escape');
  await page.keyboard.press('Control+0');
}

/** A page in a context of its own at the main window's usual size; `initScript` runs before the app. */
export async function openPage(browser: Browser, initScript?: string): Promise<Page> {
  const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  if (initScript) await ctx.addInitScript(initScript);
  return ctx.newPage();
}

export async function signUp(page: Page, url: string, email: string) {
  await page.goto(url + '/');
  await page.getByRole('button', { name: 'Criar conta' }).click();
  await page.getByRole('textbox', { name: 'E-mail' }).fill(email);
  await page.getByLabel('Senha').fill('senha-muito-boa');
  await page.getByRole('button', { name: 'Criar conta' }).click();
  await page.getByRole('navigation', { name: 'Servidores' }).waitFor();
}

/** Creates a server from the add-server dialog and gives its invite code. */
export async function createServer(page: Page, name: string): Promise<string> {
  await page.getByRole('button', { name: 'Adicionar servidor' }).click();
  await page.getByRole('button', { name: /Criar meu servidor/ }).click();
  await page.getByPlaceholder('ex. Clube do Livro').fill(name);
  await page.getByRole('button', { name: 'Criar', exact: true }).click();
  await page.getByText('Servidor criado').waitFor();
  const code = (await page.locator('.add-invite-code').textContent()) ?? '';
  await page.getByRole('button', { name: 'Fechar' }).click();
  return code.trim();
}

export async function joinServer(page: Page, invite: string) {
  await page.getByRole('button', { name: 'Adicionar servidor' }).click();
  await page.getByRole('button', { name: /Tenho um convite/ }).click();
  await page.getByPlaceholder('ex. m4qd7wzh2k').fill(invite);
  await page.getByRole('button', { name: 'Entrar', exact: true }).click();
}

/**
 * Ana and bia, each in a page of their own (`initScript` runs before the app),
 * signed up at `url`; ana creates the server `serverName` and bia joins it.
 */
export async function anaAndBiaOnServer(
  browser: Browser,
  url: string,
  serverName: string,
  initScript?: string,
): Promise<{ ana: Page; bia: Page }> {
  const ana = await openPage(browser, initScript);
  const bia = await openPage(browser, initScript);
  await signUp(ana, url, 'ana@velicor.test');
  const invite = await createServer(ana, serverName);
  await signUp(bia, url, 'bia@velicor.test');
  await joinServer(bia, invite);
  await railButton(bia, serverName).waitFor();
  return { ana, bia };
}

export const railButton = (page: Page, name: string) =>
  page.getByRole('navigation', { name: 'Servidores' }).getByRole('button', { name, exact: true });
