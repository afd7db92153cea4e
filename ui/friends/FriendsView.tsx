import { useState, type FormEvent, type MouseEvent } from 'react';
import type { FriendEntry } from '../../model';
import { statusOf } from '../../state/selectors';
import { useSession, useSessionActions } from '../session';
import { pressPoint } from '../menu/placement';
import { IconChat, IconCheck, IconClose } from '../shell/icons';
import { IconAddPerson, IconPeople } from './icons';
import { ListSection } from './ListSection';
import { PresenceAvatar } from './PresenceAvatar';
import { failureText, presenceOf } from './rules';
import './friends.css';

export type FriendsTab = 'online' | 'all' | 'pending' | 'add';

const TABS: ReadonlyArray<{ tab: FriendsTab; label: string }> = [
  { tab: 'online', label: 'Online' },
  { tab: 'all', label: 'Todos' },
  { tab: 'pending', label: 'Pendentes' },
  { tab: 'add', label: 'Adicionar amigo' },
];

const ignore = () => undefined;

/** The friends screen: friends online and all, pending requests, and the add-friend form. */
export function FriendsView() {
  const [tab, setTab] = useState<FriendsTab>('online');
  const pending = useSession((s) => s.friends.incoming.length);
  return (
    <section className="friends" aria-label="Amigos">
      <header className="friends-header">
        <IconPeople size={15} className="friends-header-icon" />
        <span className="friends-title">Amigos</span>
        <div className="friends-tabs" role="tablist">
          {TABS.map(({ tab: t, label }) => (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={tab === t}
              className={`friends-tab${t === 'add' ? ' add' : ''}${tab === t ? ' selected' : ''}`}
              onClick={() => setTab(t)}
            >
              {t === 'add' ? <IconAddPerson size={13} /> : null}
              {label}
              {t === 'pending' && pending > 0 ? <span className="friends-tab-badge">{pending}</span> : null}
            </button>
          ))}
        </div>
      </header>
      <div className="friends-body" role="tabpanel">
        {tab === 'online' ? <FriendLists onlineOnly /> : null}
        {tab === 'all' ? <FriendLists /> : null}
        {tab === 'pending' ? <PendingLists /> : null}
        {/* Kept mounted: the typed name, a running send and its result outlive a look at another tab. */}
        <AddFriend hidden={tab !== 'add'} />
      </div>
    </section>
  );
}

function FriendLists({ onlineOnly }: { onlineOnly?: boolean }) {
  // "Ocupado" counts as online; only "offline" friends are left out.
  const shown = useSession((s) => {
    const all = s.friends.friends;
    return onlineOnly ? all.filter((f) => statusOf(s, f.user.id) !== 'offline') : all;
  }, sameEntries);
  const [confirming, setConfirming] = useState<string | null>(null);
  const rows = shown.map((f) => (
    <FriendRow
      key={f.id}
      entry={f}
      confirming={confirming === f.id}
      onConfirm={(on) => setConfirming(on ? f.id : null)}
    />
  ));
  return onlineOnly ? (
    <ListSection title={`Online — ${rows.length}`} empty="Nenhum amigo online agora." rows={rows} />
  ) : (
    <ListSection
      title={`Todos os amigos — ${rows.length}`}
      empty="Você ainda não adicionou ninguém."
      rows={rows}
    />
  );
}

function sameEntries(a: readonly FriendEntry[], b: readonly FriendEntry[]): boolean {
  return a.length === b.length && a.every((e, i) => e === b[i]);
}

/** Opens the card for a person at the press. */
function useProfileOpener(userId: string) {
  const act = useSessionActions();
  return (e: MouseEvent) => {
    const p = pressPoint(e);
    act.openProfile(userId, p.x, p.y);
  };
}

function PersonBlock({ entry, sub }: { entry: FriendEntry; sub?: string }) {
  const status = useSession((s) => statusOf(s, entry.user.id));
  const open = useProfileOpener(entry.user.id);
  const { label } = presenceOf(status);
  return (
    <>
      <button
        type="button"
        className="friend-avatar"
        aria-label={`Perfil de ${entry.user.name}`}
        onClick={open}
      >
        <PresenceAvatar name={entry.user.name} image={entry.user.image} size={36} status={status} ring="bg" />
      </button>
      <button type="button" className="friend-names" onClick={open}>
        <span className="friend-name truncate">{entry.user.name}</span>
        <span className="friend-sub truncate">{sub ?? label}</span>
      </button>
    </>
  );
}

function FriendRow({
  entry,
  confirming,
  onConfirm,
}: {
  entry: FriendEntry;
  confirming: boolean;
  onConfirm: (on: boolean) => void;
}) {
  const act = useSessionActions();
  return (
    <div className="friend-row" data-user={entry.user.id}>
      <PersonBlock entry={entry} />
      <div className="friend-actions">
        {confirming ? (
          <>
            <span className="friend-confirm">Desfazer amizade?</span>
            <button type="button" className="friend-small" onClick={() => onConfirm(false)}>
              Não
            </button>
            <button
              type="button"
              className="friend-small danger"
              onClick={() => {
                onConfirm(false);
                act.removeFriend(entry.id).catch(ignore);
              }}
            >
              Sim
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              className="friend-round"
              title="Mensagem"
              aria-label="Mensagem"
              onClick={() => act.openDmWith(entry.user.id).catch(ignore)}
            >
              <IconChat size={16} />
            </button>
            <button
              type="button"
              className="friend-round remove"
              title="Desfazer amizade"
              aria-label="Desfazer amizade"
              onClick={() => onConfirm(true)}
            >
              <IconClose size={16} />
            </button>
          </>
        )}
      </div>
    </div>
  );
}

function PendingLists() {
  const incoming = useSession((s) => s.friends.incoming);
  const outgoing = useSession((s) => s.friends.outgoing);
  return (
    <>
      <ListSection
        title={`Recebidos — ${incoming.length}`}
        empty="Nenhum pedido recebido."
        rows={incoming.map((e) => (
          <RequestRow key={e.id} entry={e} incoming />
        ))}
      />
      <ListSection
        title={`Enviados — ${outgoing.length}`}
        empty="Nenhum pedido enviado."
        rows={outgoing.map((e) => (
          <RequestRow key={e.id} entry={e} />
        ))}
      />
    </>
  );
}

function RequestRow({ entry, incoming }: { entry: FriendEntry; incoming?: boolean }) {
  const act = useSessionActions();
  const remove = () => act.removeFriend(entry.id).catch(ignore);
  return (
    <div className="friend-row" data-user={entry.user.id}>
      <PersonBlock entry={entry} sub={incoming ? 'Pedido recebido' : 'Pedido enviado'} />
      <div className="friend-actions">
        {incoming ? (
          <>
            <button
              type="button"
              className="friend-round accept"
              title="Aceitar"
              aria-label="Aceitar"
              onClick={() => act.acceptFriend(entry.id).catch(ignore)}
            >
              <IconCheck size={16} />
            </button>
            <button
              type="button"
              className="friend-round decline"
              title="Recusar"
              aria-label="Recusar"
              onClick={remove}
            >
              <IconClose size={16} />
            </button>
          </>
        ) : (
          <button type="button" className="friend-small" onClick={remove}>
            Cancelar
          </button>
        )}
      </div>
    </div>
  );
}

type SendResult = { ok: boolean; text: string } | null;

function AddFriend({ hidden }: { hidden: boolean }) {
  const act = useSessionActions();
  const [name, setName] = useState('');
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<SendResult>(null);
  const trimmed = name.trim();

  const send = async (e: FormEvent) => {
    e.preventDefault();
    if (trimmed === '' || sending) return;
    setSending(true);
    setResult(null);
    try {
      await act.sendFriendRequest({ name: trimmed });
      setResult({ ok: true, text: `Pedido enviado para ${trimmed}.` });
      setName('');
    } catch (err) {
      setResult({ ok: false, text: failureText(err) });
    } finally {
      setSending(false);
    }
  };

  return (
    <form className="add-friend" onSubmit={send} hidden={hidden}>
      <h2 className="add-friend-title">Adicionar amigo</h2>
      <p className="add-friend-hint">
        Digite o nome exato da pessoa na Velicor. Ou clique no nome dela em qualquer lugar e escolha
        “Adicionar amigo”.
      </p>
      <div className="add-friend-box">
        <input
          className="add-friend-input"
          value={name}
          maxLength={32}
          placeholder="nome de usuário"
          aria-label="Nome de usuário"
          onChange={(e) => setName(e.target.value)}
        />
        <button type="submit" className="btn-accent add-friend-send" disabled={trimmed === '' || sending}>
          {sending ? 'Enviando…' : 'Enviar pedido'}
        </button>
      </div>
      {result ? (
        <p className={result.ok ? 'add-friend-result ok' : 'add-friend-result failed'} role="status">
          {result.text}
        </p>
      ) : null}
    </form>
  );
}
