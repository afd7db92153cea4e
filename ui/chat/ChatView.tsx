import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FormEvent,
  type MouseEvent,
} from 'react';
import { MESSAGE_CONTENT_MAX, type LocalMessage, type UserSummary } from '../../model';
import { getMessages } from '../../state/selectors';
import { useSession, useSessionActions } from '../session';
import { Avatar } from '../shell/Avatar';
import { IconHash, IconSend } from '../shell/icons';
import { pressPoint } from '../menu/placement';
import { flattenWhitespace, groupMessages, timeLabel } from './grouping';
import './chat.css';

export type ChatTarget = { kind: 'channel'; name: string } | { kind: 'dm'; user: UserSummary };

/** Rows per block; blocks off screen skip layout and paint. */
const BLOCK_SIZE = 40;

function chunk<T>(items: readonly T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

export function ChatView({ channelId, target }: { channelId: string; target: ChatTarget }) {
  const act = useSessionActions();
  const messages = useSession((s) => getMessages(s, channelId));
  const status = useSession((s) => s.gatewayStatus);
  const [text, setText] = useState('');
  const [failed, setFailed] = useState(false);
  const [shownFor, setShownFor] = useState(channelId);
  const listRef = useRef<HTMLDivElement>(null);

  // Unsent text is not kept per conversation.
  if (shownFor !== channelId) {
    setShownFor(channelId);
    setText('');
    setFailed(false);
  }

  useEffect(() => {
    // A failed load stays unrequested; the next visit or reconnection retries.
    act.ensureHistory(channelId).catch(() => undefined);
  }, [act, channelId, status]);

  // The list grows upwards from its bottom edge (column-reverse), so scrolling
  // to the newest message is scrollTop 0 and needs no full layout of the history.
  useLayoutEffect(() => {
    const el = listRef.current;
    if (el) el.scrollTop = 0;
  }, [channelId, messages.length]);

  const blocks = useMemo(() => chunk(groupMessages(messages), BLOCK_SIZE), [messages]);
  const displayName = target.kind === 'dm' ? target.user.name : target.name;
  const canSend = text.trim() !== '';

  const send = (e: FormEvent) => {
    e.preventDefault();
    if (!canSend) return;
    if (act.sendMessage(channelId, text)) {
      setText('');
      setFailed(false);
    } else {
      setFailed(true);
    }
  };

  const openProfileAt = act.openProfile;
  const profile = (userId: string) => (e: MouseEvent) => {
    const p = pressPoint(e);
    act.openProfile(userId, p.x, p.y);
  };

  return (
    <section className="chat" aria-label={displayName}>
      <header className="chat-header">
        {target.kind === 'dm' ? (
          <button type="button" className="chat-header-user" onClick={profile(target.user.id)}>
            <Avatar name={target.user.name} image={target.user.image} size={24} />
            <span className="chat-header-name">{displayName}</span>
          </button>
        ) : (
          <div className="chat-header-channel">
            <IconHash size={15} className="chat-hash" />
            <span className="chat-header-name">{displayName}</span>
          </div>
        )}
        {status !== 'connected' ? <span className="chat-reconnecting">reconectando…</span> : null}
      </header>
      <div className="chat-list" ref={listRef}>
        <div className="chat-list-inner">
          <div className="chat-intro">
            {target.kind === 'dm' ? (
              <Avatar name={target.user.name} image={target.user.image} size={56} />
            ) : (
              <span className="chat-intro-hash">
                <IconHash size={18} />
              </span>
            )}
            <div className="chat-intro-text">
              {target.kind === 'dm'
                ? `Este é o começo da sua conversa com ${displayName}.`
                : `Este é o começo de #${displayName}.`}
            </div>
            {messages.length === 0 ? <div className="chat-intro-hint">Diga um oi.</div> : null}
          </div>
          {blocks.map((block) => (
            <div className="msg-block" key={block[0]!.message.id}>
              {block.map(({ message, head }) => (
                <MessageRow key={message.id} message={message} head={head} onProfile={openProfileAt} />
              ))}
            </div>
          ))}
        </div>
      </div>
      <form className="chat-composer" onSubmit={send}>
        {failed ? (
          <div className="chat-error" role="alert">
            Sem conexão — a mensagem não foi enviada. Tente de novo.
          </div>
        ) : null}
        <div className="chat-box">
          <input
            className="chat-input"
            value={text}
            // The backend refuses longer messages, and a refused message
            // would stay pending with nothing to say why.
            maxLength={MESSAGE_CONTENT_MAX}
            placeholder={
              target.kind === 'dm' ? `Mensagem para ${displayName}` : `Conversar em #${displayName}`
            }
            aria-label={
              target.kind === 'dm' ? `Mensagem para ${displayName}` : `Mensagem para #${displayName}`
            }
            onChange={(e) => {
              setText(e.target.value);
              setFailed(false);
            }}
          />
          <button type="submit" className="chat-send" aria-label="Enviar mensagem" disabled={!canSend}>
            <IconSend size={16} />
          </button>
        </div>
      </form>
    </section>
  );
}

interface RowProps {
  message: LocalMessage;
  head: boolean;
  onProfile: (userId: string, x: number, y: number) => void;
}

// Rows only change when their message or grouping does; long histories must
// not re-render on every unrelated store change.
const MessageRow = memo(function MessageRow({ message: m, head, onProfile }: RowProps) {
  const cls = `msg ${head ? 'head' : 'cont'}${m.pending ? ' pending' : ''}`;
  const content = <div className="msg-content selectable">{flattenWhitespace(m.content)}</div>;
  if (!head) return <div className={cls}>{content}</div>;
  const profile = (e: MouseEvent) => {
    const p = pressPoint(e);
    onProfile(m.authorId, p.x, p.y);
  };
  return (
    <div className={cls}>
      <button type="button" className="msg-avatar" aria-label={`Perfil de ${m.authorName}`} onClick={profile}>
        <Avatar name={m.authorName} image={m.authorImage} size={40} />
      </button>
      <div className="msg-body">
        <div className="msg-meta">
          <button type="button" className="msg-author" onClick={profile}>
            {m.authorName}
          </button>
          <span className="msg-time">{timeLabel(m.createdAt)}</span>
        </div>
        {content}
      </div>
    </div>
  );
});
