// Rules of the account page that do not need a view.
export const NAME_MAX = 32;
export const NAME_FAILED_TEXT = 'Não deu certo (2 a 32 caracteres). Tenta de novo.';
export const PICTURE_FAILED_TEXT = 'Não deu certo — tenta outra imagem.';
export const AVATAR_SIZE = 256;

/**
 * Whether "Salvar" may send the name. The field checks only emptiness, a
 * change and (through its length limit) the 32 characters; the backend owns
 * the 2-character minimum and its refusal shows the 2-to-32 line.
 */
export function canSaveName(text: string, current: string, saving: boolean): boolean {
  const t = text.trim();
  return !saving && t !== '' && t !== current;
}

/** The password form may start a change only when every field holds something. */
export function canChangePassword(current: string, next: string, confirm: string, busy: boolean): boolean {
  return !busy && current !== '' && next !== '' && confirm !== '';
}
