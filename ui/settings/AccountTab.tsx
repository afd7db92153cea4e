// "Minha conta": picture, display name, the account e-mail and the password change.
import { useEffect, useRef, useState } from 'react';
import { accountEmail, passwordChange, type PasswordChangeResult } from '../../net/session';
import { ImagePicker } from '../common/ImagePicker';
import { NameField } from '../common/NameField';
import { encodeSquareWebp } from '../rail/encodeSquareWebp';
import { useSession, useSessionActions } from '../session';
import { Avatar } from '../shell/Avatar';
import {
  AVATAR_SIZE,
  canChangePassword,
  NAME_FAILED_TEXT,
  NAME_MAX,
  PICTURE_FAILED_TEXT,
} from './accountRules';
import { Camera } from './icons';
import { PageHeading } from './SettingsFrame';
import { useAlive } from './useAlive';

function useAccountEmail(): string | null {
  const [email, setEmail] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void accountEmail().then((e) => live && setEmail(e));
    return () => {
      live = false;
    };
  }, []);
  return email;
}

function PictureCard({ email }: { email: string | null }) {
  const user = useSession((s) => s.user);
  const { updateAvatar } = useSessionActions();
  const alive = useAlive();
  const picker = useRef<HTMLInputElement>(null);
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const name = user?.name ?? '';

  const onPicked = async () => {
    const input = picker.current;
    const file = input?.files?.[0];
    if (!file) return;
    setUploading(true);
    setError(null);
    try {
      await updateAvatar(await encodeSquareWebp(file, AVATAR_SIZE));
    } catch {
      if (alive.current) setError(PICTURE_FAILED_TEXT);
    }
    if (alive.current) setUploading(false);
    // Cleared so that choosing the same file again still counts as a choice.
    if (input) input.value = '';
  };
  const pick = () => picker.current?.click();

  return (
    <div className="st-card st-account-card">
      <button
        type="button"
        className="st-avatar-btn"
        title="Trocar foto"
        aria-label="Trocar foto"
        disabled={uploading}
        onClick={pick}
      >
        <Avatar name={name} image={user?.image} size={72} />
        <span className="st-avatar-shade" aria-hidden="true">
          <Camera size={22} />
        </span>
      </button>
      <div className="st-account-id">
        <div className="st-account-name truncate">{name}</div>
        <div className="st-account-email truncate selectable">{email ?? '—'}</div>
        {error ? <div className="st-error-11">{error}</div> : null}
      </div>
      <button type="button" className="st-btn-secondary" disabled={uploading} onClick={pick}>
        <Camera size={16} />
        {uploading ? 'Enviando…' : 'Trocar foto'}
      </button>
      <ImagePicker ref={picker} testId="avatar-picker" onPicked={() => void onPicked()} />
    </div>
  );
}

function NameForm() {
  const current = useSession((s) => s.user?.name ?? '');
  const { updateName } = useSessionActions();
  const [failed, setFailed] = useState(false);
  return (
    <NameField
      id="st-name"
      label="Nome de usuário"
      placeholder="Nome de usuário"
      current={current}
      maxLength={NAME_MAX}
      savingLabel="…"
      save={updateName}
      onStart={() => setFailed(false)}
      onFailure={() => setFailed(true)}
    >
      {failed ? <p className="st-error-11">{NAME_FAILED_TEXT}</p> : null}
    </NameField>
  );
}

function PasswordForm() {
  const alive = useAlive();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<PasswordChangeResult | null>(null);
  const ready = canChangePassword(current, next, confirm, busy);
  const change = async () => {
    if (!ready) return;
    setResult(null);
    setBusy(true);
    const r = await passwordChange(current, next, confirm);
    if (!alive.current) return;
    setBusy(false);
    setResult(r);
    if (r.ok) {
      setCurrent('');
      setNext('');
      setConfirm('');
    }
  };
  return (
    <section className="st-section">
      <span className="section-label">Trocar senha</span>
      {(
        [
          ['current-password', 'Senha atual', current, setCurrent],
          ['new-password', 'Nova senha (8+ caracteres)', next, setNext],
          ['new-password', 'Confirmar nova senha', confirm, setConfirm],
        ] as const
      ).map(([autoComplete, label, value, set], i) => (
        <input
          key={label}
          className="input"
          type="password"
          autoComplete={autoComplete}
          placeholder={label}
          aria-label={label}
          value={value}
          onChange={(e) => set(e.target.value)}
          // Enter in the last field starts the change.
          onKeyDown={
            i === 2
              ? (e) => {
                  if (e.key === 'Enter') void change();
                }
              : undefined
          }
        />
      ))}
      <div className="st-inline">
        <button type="button" className="btn-primary" disabled={!ready} onClick={() => void change()}>
          {busy ? 'Trocando…' : 'Trocar senha'}
        </button>
        {result ? (
          <span role="status" className={result.ok ? 'st-result ok' : 'st-result'}>
            {result.text}
          </span>
        ) : null}
      </div>
    </section>
  );
}

export function AccountTab() {
  const email = useAccountEmail();
  return (
    <div className="st-page">
      <PageHeading title="Minha conta" />
      <PictureCard email={email} />
      <NameForm />
      <PasswordForm />
    </div>
  );
}
