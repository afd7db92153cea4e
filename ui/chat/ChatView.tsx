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
import { NEWEST_SHOWN_MARK } from './marks';
import './chat.css';

export type ChatTarget = { kind: 'channel'; name: string } | { kind: 'dm'; user: UserSummary };

/** Rows per block; blocks off screen skip layout and paint. */
const BLOCK_SIZE = 40;
/** Blocks rendered when a conversation opens: the newest rows, enough to fill a tall window. */
const FIRST_BLOCKS = 2;
/** Blocks added each time the top of what is rendered comes near the view. */
const MORE_BLOCKS = 2;
/** How far above the view the older rows are already put in place, so scrolling up never waits. */
const GROW_AHEAD = '1200px 0px 0px 0px';

/**
 * The rendered window: the last `shown` blocks of the whole list. Blocks are
 * cut from the start of the list, so a new message only touches the newest
 * block and the older ones keep their keys and rows.
 */
export function windowBlocks<T>(rows: readonly T[], shown: number): { blocks: T[][]; complete: boolean } {
  const count = Math.ceil(rows.length / BLOCK_SIZE);
  const first = Math.max(0, count - shown);
  const blocks: T[][] = [];
  for (let b = first; b < count; b++) blocks.push(rows.slice(b * BLOCK_SIZE, (b + 1) * BLOCK_SIZE));
  return { blocks, complete: first === 0 };
}

export function ChatView({ channelId, target }: { channelId: string; target: ChatTarget }) {
  const act = useSessionActions();
  const messages = useSession((s) => getMessages(s, channelId));
  const status = useSession((s) => s.gatewayStatus);
  const [text, setText] = useState('');
  const [failed, setFailed] = useState(false);
  const [shownFor, setShownFor] = useState(channelId);
  const [shownBlocks, setShownBlocks] = useState(FIRST_BLOCKS);
  const listRef = useRef<HTMLDivElement>(null);
  const moreRef = useRef<HTMLDivElement>(null);

  // Unsent text is not kept per conversation; another conversation opens at its newest rows.
  if (shownFor !== channelId) {
    setShownFor(channelId);
    setText('');
    setFailed(false);
    setShownBlocks(FIRST_BLOCKS);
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
    if (messages.length > 0 && performance.getEntriesByName(NEWEST_SHOWN_MARK).length === 0)
      performance.mark(NEWEST_SHOWN_MARK);
  }, [channelId, messages.length]);

  // Grouping runs over the whole list, so the oldest rendered row still knows
  // whether it continues a group that is not rendered.
  const rows = useMemo(() => groupMessages(messages), [messages]);
  const { blocks, complete } = useMemo(() => windowBlocks(rows, shownBlocks), [rows, shownBlocks]);

  // Older rows are added as the top of the rendered ones comes near the view;
  // the list is anchored at its bottom, so what the user reads does not move.
  useEffect(() => {
    const list = listRef.current;
    const more = moreRef.current;
    if (complete || !list || !more) return;
    if (typeof IntersectionObserver === 'undefined') {
      setShownBlocks(Infinity);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setShownBlocks((n) => n + MORE_BLOCKS);
      },
      { root: list, rootMargin: GROW_AHEAD },
    );
    observer.observe(more);
    return () => observer.disconnect();
  }, [complete, blocks]);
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
          {/* The introduction marks the start of the conversation: shown once the oldest row is. */}
          {!complete ? (
            <div className="chat-more" ref={moreRef} aria-hidden="true" />
          ) : (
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
          )}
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
