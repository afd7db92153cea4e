// "Banidos": who is banned, with unbanning, and banning by user id someone who
// already left (an invite would otherwise let them straight back in).
import { useEffect, useMemo, useState } from 'react';
import type { BanEntry, Server } from '../../model';
import { failureText } from '../friends/rules';
import { useSession, useSessionActions } from '../session';
import { Avatar } from '../shell/Avatar';
import { PageHeading } from '../settings/SettingsFrame';
import { useAlive } from '../settings/useAlive';
import { departedAuthors, type Departed, type PageProps } from './rules';

const LOAD_FAILED_TEXT = 'Não deu para carregar.';
const dateFormat = new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short' });

export function banDateText(at: number): string {
  return `banido em ${dateFormat.format(new Date(at))}`;
}

export function BansTab({ server }: PageProps) {
  const act = useSessionActions();
  const alive = useAlive();
  const [bans, setBans] = useState<BanEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  const serverId = server.id;
  const bannedIds = useMemo(() => new Set(bans?.map((b) => b.user.id) ?? []), [bans]);

  useEffect(() => {
    let live = true;
    act.loadBans(serverId).then(
      (list) => {
        if (live) setBans(list);
      },
      (err: unknown) => {
        if (live) setError(err instanceof Error && err.message ? err.message : LOAD_FAILED_TEXT);
      },
    );
    return () => {
      live = false;
    };
  }, [act, serverId, reload]);

  const unban = async (userId: string) => {
    try {
      await act.unban(serverId, userId);
      if (alive.current) setBans((list) => list?.filter((b) => b.user.id !== userId) ?? null);
    } catch (err) {
      if (alive.current) setError(failureText(err));
    }
  };

  return (
    <div className="st-page">
      <PageHeading title="Banidos" hint="Quem foi banido não consegue entrar nem com convite." />
      {error ? <p className="ss-error">{error}</p> : null}
      {bans === null ? (
        <p className="ss-empty">Carregando…</p>
      ) : bans.length === 0 ? (
        <p className="ss-empty">Ninguém banido.</p>
      ) : (
        <ul className="ss-bans" aria-label="Banidos">
          {bans.map((b) => (
            <li key={b.user.id} className="ss-ban-row">
              <Avatar name={b.user.name} image={b.user.image} size={32} />
              <span className="ss-member-text">
                <span className="ss-member-name truncate">{b.user.name}</span>
                <span className="ss-no-role">{banDateText(b.createdAt)}</span>
              </span>
              <button type="button" className="st-btn-secondary" onClick={() => void unban(b.user.id)}>
                Desbanir
              </button>
            </li>
          ))}
        </ul>
      )}
      {bans === null ? null : (
        <BanDeparted
          server={server}
          bannedIds={bannedIds}
          onError={setError}
          onBanned={() => {
            setError(null);
            setReload((n) => n + 1);
          }}
        />
      )}
    </div>
  );
}

/**
 * Bans someone who is no longer a member: one of the people who wrote here and
 * left, or anyone by the id the backend knows him by.
 */
function BanDeparted({
  server,
  bannedIds,
  onError,
  onBanned,
}: {
  server: Server;
  bannedIds: ReadonlySet<string>;
  onError: (text: string | null) => void;
  onBanned: () => void;
}) {
  const act = useSessionActions();
  const alive = useAlive();
  const [id, setId] = useState('');
  const [busy, setBusy] = useState(false);
  const departed = useSession(
    (s) => departedAuthors(server, (channelId) => s.messagesByChannel.get(channelId), bannedIds),
    sameIds,
  );
  const ban = async (target: string) => {
    if (!target || busy) return;
    setBusy(true);
    onError(null);
    try {
      await act.moderate(server.id, target, 'ban', null);
      if (alive.current) {
        setId('');
        onBanned();
      }
    } catch (err) {
      if (alive.current) onError(failureText(err));
    }
    if (alive.current) setBusy(false);
  };
  return (
    <section className="st-section">
      <label className="section-label" htmlFor="ss-ban-id">
        Banir quem já saiu
      </label>
      <p className="st-note">
        Quem escreveu aqui e não é mais membro, ou qualquer pessoa pelo ID do usuário.
      </p>
      {departed.length > 0 ? (
        <ul className="ss-bans" aria-label="Saíram do servidor">
          {departed.map((d) => (
            <li key={d.id} className="ss-ban-row">
              <Avatar name={d.name} image={d.image} size={32} />
              <span className="ss-member-name truncate ss-grow">{d.name}</span>
              <button
                type="button"
                className="st-btn-danger"
                aria-label={`Banir ${d.name}`}
                disabled={busy}
                onClick={() => void ban(d.id)}
              >
                Banir
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <div className="st-inline">
        <input
          id="ss-ban-id"
          className="input mono"
          placeholder="ID do usuário"
          maxLength={200}
          value={id}
          onChange={(e) => setId(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void ban(id.trim());
          }}
        />
        <button
          type="button"
          className="st-btn-danger"
          disabled={!id.trim() || busy}
          onClick={() => void ban(id.trim())}
        >
          {busy ? 'Banindo…' : 'Banir'}
        </button>
      </div>
    </section>
  );
}

function sameIds(a: readonly Departed[], b: readonly Departed[]): boolean {
  return a.length === b.length && a.every((d, i) => d.id === b[i]!.id && d.name === b[i]!.name);
}
