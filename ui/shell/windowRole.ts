export type WindowRole = 'main' | 'overlay';

/**
 * The overlay window is recognised by "?overlay=1" (browser popup) or by the
 * host's window label; a host that cannot tell means the main window.
 */
export function windowRole(search: string, readLabel: () => string | null): WindowRole {
  if (new URLSearchParams(search).get('overlay') === '1') return 'overlay';
  try {
    return readLabel() === 'overlay' ? 'overlay' : 'main';
  } catch {
    return 'main';
  }
}
