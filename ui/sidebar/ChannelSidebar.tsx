import { useState, type MouseEvent } from 'react';
import { Permission, type ChannelKind, type Server } from '../../model';
import { getPref, setPref } from '../../net/prefs';
import { canIn, getServer, participantsOf } from '../../state/selectors';
import type { RoomParticipant } from '../../state/types';
import { shallowEqual, useSession, useSessionActions } from '../session';
import { Avatar } from '../shell/Avatar';
import {
  IconChecklist,
  IconChevronDown,
  IconChevronRight,
  IconHash,
  IconMicOff,
  IconPlus,
  IconSpeaker,
} from '../shell/icons';
import { ContextMenu, CopyMenuItem, MenuItem, MenuLabel, MenuSeparator } from '../menu/ContextMenu';
import { onActivateKey, pointerPoint, pressPoint } from '../menu/placement';
import { MemberMenu } from '../members/MemberMenu';
import { NameDialog } from './NameDialog';
import { COLLAPSED_KEY, moveTargets, parseCollapsed, sidebarEntries } from './rules';
import './sidebar.css';

type MenuTarget =
  | { kind: 'server' }
  | { kind: 'category'; id: string; name: string }
  | { kind: 'channel'; channelKind: ChannelKind; id: string; name: string; categoryId: string | null };

type NameKind = 'text' | 'voice' | 'category';

const DIALOG_TEXT: Record<NameKind, { title: string; placeholder: string }> = {
  text: { title: 'Criar canal de texto', placeholder: 'ex. memes' },
  voice: { title: 'Criar sala de voz', placeholder: 'ex. Sala 2' },
  category: { title: 'Criar categoria', placeholder: 'ex. Jogos' },
};

function loadCollapsed(): Set<string> {
  return parseCollapsed(getPref(COLLAPSED_KEY));
}

export function ChannelSidebar() {
  const server = useSession((s) => (s.activeServerId ? getServer(s, s.activeServerId) : null));
  if (!server) return <div className="sidebar" />;
  return <SidebarBody server={server} />;
}

function SidebarBody({ server }: { server: Server }) {
  const act = useSessionActions();
  const viewed = useSession((s) => s.viewedChannelId);
  const connected = useSession((s) => s.call.connectedRoomId);
  const speaking = useSession((s) => s.call.speakingIds);
  const occupants = useSession(
    (s) => Object.fromEntries(server.voiceRooms.map((r) => [r.id, participantsOf(s, r.id)])),
    shallowEqual,
  );
  const canManage = useSession((s) => canIn(s, server.id, Permission.MANAGE_CHANNELS));

  const [collapsed, setCollapsed] = useState<Set<string>>(loadCollapsed);
  const [menu, setMenu] = useState<{ x: number; y: number; target: MenuTarget } | null>(null);
  const [memberMenu, setMemberMenu] = useState<{ x: number; y: number; userId: string; name: string } | null>(
    null,
  );
  const [dialog, setDialog] = useState<{ kind: NameKind; categoryId: string | null } | null>(null);

  const toggleCollapsed = (id: string) => {
    const next = new Set(collapsed);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setCollapsed(next);
    try {
      setPref(COLLAPSED_KEY, JSON.stringify([...next]));
    } catch {
      // Losing the collapsed set only costs its persistence.
    }
  };

  const openMenu = (e: MouseEvent, target: MenuTarget) => {
    e.preventDefault();
    e.stopPropagation();
    // Category and channel menus exist only for those who manage channels.
    if (target.kind !== 'server' && !canManage) return;
    setMenu({ ...pressPoint(e), target });
  };
  const closeMenu = () => setMenu(null);
  const run = (p: Promise<unknown>) => {
    p.catch(() => undefined);
  };
  const pick = (fn: () => void) => () => {
    closeMenu();
    fn();
  };

  const renderParticipants = (roomId: string, people: readonly RoomParticipant[]) =>
    people.map((p) => (
      <div
        key={p.id}
        role="button"
        tabIndex={0}
        className="sb-occupant"
        onClick={(e) => {
          const pt = pointerPoint(e);
          act.openProfile(p.id, pt.x, pt.y);
        }}
        onKeyDown={onActivateKey((pt) => act.openProfile(p.id, pt.x, pt.y))}
        onContextMenu={(e) => {
          e.preventDefault();
          setMemberMenu({ ...pointerPoint(e), userId: p.id, name: p.name });
        }}
      >
        <Avatar
          name={p.name}
          image={p.image}
          size={24}
          className={speaking.has(p.id) && !p.muted && connected === roomId ? 'speaking' : undefined}
        />
        <span className="sb-occupant-name truncate">{p.name}</span>
        {p.sharing ? <span className="live-badge">Live</span> : null}
        {p.muted ? <IconMicOff size={12} className="sb-muted" /> : null}
      </div>
    ));

  const entries = sidebarEntries(server, collapsed);

  return (
    <div className="sidebar">
      <button
        type="button"
        className="sb-header"
        title="Opções do servidor"
        onClick={(e) => openMenu(e, { kind: 'server' })}
        onContextMenu={(e) => openMenu(e, { kind: 'server' })}
      >
        <span className="sb-header-name truncate">{server.name}</span>
        <IconChevronDown size={14} className="sb-header-chevron" />
      </button>
      <div className="sb-list">
        <button
          type="button"
          className={viewed === 'quests' ? 'sb-row sb-quests selected' : 'sb-row sb-quests'}
          onClick={() => act.viewChannel('quests')}
        >
          <IconChecklist size={16} className={viewed === 'quests' ? 'sb-icon on' : 'sb-icon'} />
          <span className="sb-row-name truncate">Missões</span>
        </button>
        {entries.map((entry) => {
          if (entry.kind === 'category') {
            const c = entry.category;
            return (
              <div
                key={c.id}
                className="sb-category"
                onContextMenu={(e) => openMenu(e, { kind: 'category', id: c.id, name: c.name })}
              >
                <button
                  type="button"
                  className="sb-category-toggle"
                  aria-expanded={!entry.collapsed}
                  onClick={() => toggleCollapsed(c.id)}
                >
                  {entry.collapsed ? <IconChevronRight size={12} /> : <IconChevronDown size={12} />}
                  <span className="sb-category-name truncate">{c.name}</span>
                </button>
                <button
                  type="button"
                  className="sb-category-add"
                  title="Adicionar canal"
                  aria-label={`Adicionar canal em ${c.name}`}
                  onClick={(e) => openMenu(e, { kind: 'category', id: c.id, name: c.name })}
                >
                  <IconPlus size={14} />
                </button>
              </div>
            );
          }
          const ch = entry.channel;
          const menuTarget: MenuTarget = {
            kind: 'channel',
            channelKind: entry.kind,
            id: ch.id,
            name: ch.name,
            categoryId: ch.categoryId,
          };
          if (entry.kind === 'text') {
            const selected = viewed === ch.id;
            return (
              <button
                key={ch.id}
                type="button"
                className={selected ? 'sb-row selected' : 'sb-row'}
                aria-current={selected ? 'true' : undefined}
                onClick={() => act.viewChannel(ch.id)}
                onContextMenu={(e) => openMenu(e, menuTarget)}
              >
                <IconHash size={16} className={selected ? 'sb-icon on' : 'sb-icon'} />
                <span className="sb-row-name truncate">{ch.name}</span>
              </button>
            );
          }
          const inRoom = connected === ch.id;
          const selected = viewed === ch.id || inRoom;
          const people = occupants[ch.id] ?? [];
          return (
            <div key={ch.id}>
              <button
                type="button"
                className={selected ? 'sb-row selected' : 'sb-row'}
                onClick={() => run(act.joinRoom(ch.id))}
                onContextMenu={(e) => openMenu(e, menuTarget)}
              >
                <IconSpeaker size={16} className={inRoom ? 'sb-icon connected' : 'sb-icon'} />
                <span className="sb-row-name truncate">{ch.name}</span>
              </button>
              {renderParticipants(ch.id, people)}
            </div>
          );
        })}
      </div>

      {menu ? (
        <ContextMenu x={menu.x} y={menu.y} onClose={closeMenu}>
          {menu.target.kind === 'server' ? (
            <>
              <CopyMenuItem label="Copiar convite" value={server.inviteCode} onDone={closeMenu} />
              <MenuItem onSelect={pick(() => act.openServerSettings(server.id))}>
                Configurações do servidor
              </MenuItem>
              {canManage ? (
                <>
                  <MenuSeparator />
                  <MenuItem onSelect={pick(() => setDialog({ kind: 'text', categoryId: null }))}>
                    Criar canal de texto
                  </MenuItem>
                  <MenuItem onSelect={pick(() => setDialog({ kind: 'voice', categoryId: null }))}>
                    Criar sala de voz
                  </MenuItem>
                  <MenuItem onSelect={pick(() => setDialog({ kind: 'category', categoryId: null }))}>
                    Criar categoria
                  </MenuItem>
                </>
              ) : null}
            </>
          ) : menu.target.kind === 'category' ? (
            <CategoryMenu
              id={menu.target.id}
              name={menu.target.name}
              pick={pick}
              onCreate={(kind, categoryId) => setDialog({ kind, categoryId })}
              run={run}
            />
          ) : (
            <ChannelMenu server={server} target={menu.target} pick={pick} run={run} />
          )}
        </ContextMenu>
      ) : null}

      {memberMenu ? <MemberMenu {...memberMenu} onClose={() => setMemberMenu(null)} /> : null}

      <NameDialog
        open={dialog !== null}
        title={dialog ? DIALOG_TEXT[dialog.kind].title : ''}
        placeholder={dialog ? DIALOG_TEXT[dialog.kind].placeholder : ''}
        submitLabel="Criar"
        onClose={() => setDialog(null)}
        onSubmit={(name) => {
          if (!dialog) return Promise.resolve();
          if (dialog.kind === 'category') return act.createCategory(server.id, name);
          return act.createChannel(server.id, dialog.kind, name, dialog.categoryId);
        }}
      />
    </div>
  );
}

function CategoryMenu(props: {
  id: string;
  name: string;
  pick: (fn: () => void) => () => void;
  onCreate: (kind: 'text' | 'voice', categoryId: string) => void;
  run: (p: Promise<unknown>) => void;
}) {
  const act = useSessionActions();
  const { id, name, pick, onCreate, run } = props;
  return (
    <>
      <MenuLabel>{name}</MenuLabel>
      <MenuItem onSelect={pick(() => onCreate('text', id))}>Criar canal de texto</MenuItem>
      <MenuItem onSelect={pick(() => onCreate('voice', id))}>Criar sala de voz</MenuItem>
      <MenuSeparator />
      <MenuItem onSelect={pick(() => run(act.moveCategory(id, 'up')))}>Mover para cima</MenuItem>
      <MenuItem onSelect={pick(() => run(act.moveCategory(id, 'down')))}>Mover para baixo</MenuItem>
      <MenuSeparator />
      <MenuItem danger onSelect={pick(() => run(act.deleteCategory(id)))}>
        Excluir categoria
      </MenuItem>
    </>
  );
}

function ChannelMenu(props: {
  server: Server;
  target: Extract<MenuTarget, { kind: 'channel' }>;
  pick: (fn: () => void) => () => void;
  run: (p: Promise<unknown>) => void;
}) {
  const act = useSessionActions();
  const { server, target, pick, run } = props;
  const targets = moveTargets(server.categories, target.categoryId);
  return (
    <>
      <MenuLabel>{target.name}</MenuLabel>
      <MenuItem onSelect={pick(() => run(act.moveChannel(target.channelKind, target.id, 'up')))}>
        Mover para cima
      </MenuItem>
      <MenuItem onSelect={pick(() => run(act.moveChannel(target.channelKind, target.id, 'down')))}>
        Mover para baixo
      </MenuItem>
      {targets.length > 0 ? (
        <>
          <MenuSeparator />
          <MenuLabel>Mover para</MenuLabel>
          {targets.map((t) => (
            <MenuItem
              key={t.id ?? ''}
              onSelect={pick(() => run(act.moveChannelToCategory(target.channelKind, target.id, t.id)))}
            >
              {t.label}
            </MenuItem>
          ))}
        </>
      ) : null}
    </>
  );
}
