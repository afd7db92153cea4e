// The "Sobre" page's update control as data: its states, the button text and
// the version line.

export type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'available'; version: string }
  | { kind: 'latest' }
  | { kind: 'installing'; percent: number | null };

export function updateButtonLabel(state: UpdateState): string {
  switch (state.kind) {
    case 'available':
      return `Atualizar para v${state.version}`;
    case 'checking':
      return 'Procurando…';
    case 'installing':
      return state.percent === null ? 'Baixando…' : `Baixando… ${state.percent}%`;
    case 'idle':
    case 'latest':
      return 'Procurar atualização';
    default:
      return assertNever(state);
  }
}

export function versionLine(version: string, desktop: boolean): string {
  return `Versão ${version || '—'} · ${desktop ? 'desktop' : 'navegador'}`;
}

/**
 * The public download page handed to friends: a build setting
 * (VITE_DOWNLOAD_PAGE), with the project's page by default.
 */
export function downloadPage(): string {
  const configured: unknown = import.meta.env.VITE_DOWNLOAD_PAGE;
  return typeof configured === 'string' && configured.trim() !== ''
    ? configured.trim()
    : DEFAULT_DOWNLOAD_PAGE;
}

export const DEFAULT_DOWNLOAD_PAGE = 'https://velicor.app/download';

function assertNever(x: never): never {
  throw new Error(`estado desconhecido: ${JSON.stringify(x)}`);
}
