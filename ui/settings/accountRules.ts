// Rules of the account page that do not need a view.
export const NAME_MAX = 32;
export const NAME_FAILED_TEXT = 'Não deu certo (2 a 32 caracteres). Tenta de novo.';
export const PICTURE_FAILED_TEXT = 'Não deu certo — tenta outra imagem.';
export const AVATAR_SIZE = 256;

/** The password form may start a change only when every field holds something. */
export function canChangePassword(current: string, next: string, confirm: string, busy: boolean): boolean {
  return !busy && current !== '' && next !== '' && confirm !== '';
}
