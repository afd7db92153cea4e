// "Visão geral": the server's icon, its name and its invite code.
import { useEffect, useRef, useState } from 'react';
import { hasPermission, Permission } from '../../model';
import { failureText } from '../friends/rules';
import { ImagePicker } from '../common/ImagePicker';
import { NameField } from '../common/NameField';
import { copyText } from '../menu/ContextMenu';
import { encodeSquareWebp } from '../rail/encodeSquareWebp';
import { useSessionActions } from '../session';
import { initialsOf } from '../shell/avatarRules';
import { PageHeading } from '../settings/SettingsFrame';
import { useAlive } from '../settings/useAlive';
import { Check, Copy, Refresh } from './icons';
import { COPIED_MS, ICON_SIZE, SERVER_NAME_MAX, type PageProps } from './rules';

const ICON_FAILED_TEXT = 'Não deu para trocar o ícone.';

export function OverviewTab({ server, auth }: PageProps) {
  const mayManage = hasPermission(auth, Permission.MANAGE_SERVER);
  const [error, setError] = useState<string | null>(null);
  return (
    <div className="st-page">
      <PageHeading title="Visão geral" hint="Nome, ícone e convite do servidor." />
      <div className="ss-identity">
        <IconButton
          serverId={server.id}
          name={server.name}
          image={server.image ?? null}
          mayManage={mayManage}
          onError={setError}
        />
        <NameForm serverId={server.id} current={server.name} mayManage={mayManage} onError={setError} />
      </div>
      {error ? <p className="ss-error">{error}</p> : null}
      <Invite serverId={server.id} code={server.inviteCode} mayManage={mayManage} />
    </div>
  );
}

function IconButton({
  serverId,
  name,
  image,
  mayManage,
  onError,
}: {
  serverId: string;
  name: string;
  image: string | null;
  mayManage: boolean;
  onError: (text: string | null) => void;
}) {
  const { uploadServerIcon } = useSessionActions();
  const alive = useAlive();
  const picker = useRef<HTMLInputElement>(null);
  const [uploading, setUploading] = useState(false);
  const onPicked = async () => {
    const input = picker.current;
    const file = input?.files?.[0];
    // Cleared so that the same file chosen again still counts as a choice.
    if (input) input.value = '';
    if (!file) return;
    setUploading(true);
    try {
      await uploadServerIcon(serverId, await encodeSquareWebp(file, ICON_SIZE));
    } catch {
      if (alive.current) onError(ICON_FAILED_TEXT);
    }
    if (alive.current) setUploading(false);
  };
  return (
    <>
      <button
        type="button"
        className="ss-icon"
        title={mayManage ? 'Trocar ícone' : undefined}
        aria-label={mayManage ? 'Trocar ícone' : `Ícone de ${name}`}
        disabled={!mayManage || uploading}
        data-uploading={uploading || undefined}
        onClick={() => picker.current?.click()}
      >
        {image ? (
          <img src={image} alt="" draggable={false} />
        ) : (
          <span className="ss-icon-initials">{initialsOf(name)}</span>
        )}
        {mayManage ? (
          <span className="ss-icon-shade" aria-hidden="true">
            {uploading ? '…' : 'Trocar'}
          </span>
        ) : null}
      </button>
      <ImagePicker ref={picker} testId="settings-icon-picker" onPicked={() => void onPicked()} />
    </>
  );
}

function NameForm({
  serverId,
  current,
  mayManage,
  onError,
}: {
  serverId: string;
  current: string;
  mayManage: boolean;
  onError: (text: string | null) => void;
}) {
  const { renameServer } = useSessionActions();
  return (
    <NameField
      id="ss-server-name"
      className="ss-name"
      label="Nome do servidor"
      current={current}
      maxLength={SERVER_NAME_MAX}
      editable={mayManage}
      savingLabel="Salvando…"
      save={(name) => renameServer(serverId, name)}
      onStart={() => onError(null)}
      onFailure={(err) => onError(failureText(err))}
      // Refused: the field shows the name the server still has.
      revertOnFailure
    />
  );
}

function Invite({ serverId, code, mayManage }: { serverId: string; code: string; mayManage: boolean }) {
  const { regenerateInvite } = useSessionActions();
  const alive = useAlive();
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(t);
  }, [copied]);
  const copy = async () => {
    if ((await copyText(code)) && alive.current) setCopied(true);
  };
  return (
    <section className="st-section">
      <span className="section-label">Convite</span>
      <p className="st-note">Quem tiver esse código entra pelo botão “+” → “Entrar com convite”.</p>
      <div className="ss-invite-row">
        <div className="ss-invite-code selectable" data-testid="invite-code">
          {code}
        </div>
        <button type="button" className="st-btn-secondary" onClick={() => void copy()}>
          {copied ? (
            <>
              <Check size={16} className="ss-accent" />
              Copiado
            </>
          ) : (
            <>
              <Copy size={16} />
              Copiar
            </>
          )}
        </button>
        {mayManage ? (
          <button
            type="button"
            className="st-btn-secondary"
            title="Gera um novo código; o antigo para de funcionar"
            onClick={() => void regenerateInvite(serverId).catch(() => undefined)}
          >
            <Refresh size={16} />
            Gerar novo
          </button>
        ) : null}
      </div>
    </section>
  );
}
