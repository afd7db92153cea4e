import { useRef, useState, type DragEvent, type MouseEvent } from 'react';
import { ImagePicker } from '../common/ImagePicker';
import { Permission, type Server } from '../../model';
import { participantsOf } from '../../state/selectors';
import { shallowEqual, useSession, useSessionActions } from '../session';
import { initialsOf } from '../shell/avatarRules';
import { IconChat, IconPlus, IconScreen, IconSpeaker } from '../shell/icons';
import { ContextMenu, CopyMenuItem, MenuItem, MenuSeparator } from '../menu/ContextMenu';
import { pointerPoint } from '../menu/placement';
import { AddServerDialog } from './AddServerDialog';
import { encodeSquareWebp } from './encodeSquareWebp';
import { activityMark, badgeText, reorderAfterDrop } from './rules';
import './rail.css';

interface MenuState {
  x: number;
  y: number;
  server: Server;
}

export function ServerRail() {
  const act = useSessionActions();
  const servers = useSession((s) => s.serverList);
  const activeId = useSession((s) => s.activeServerId);
  const homeOpen = useSession((s) => s.homeOpen);
  const unread = useSession((s) => s.dmUnreadTotal);
  const marks = useSession(
    (s) => s.serverList.map((server) => activityMark(server, (id) => participantsOf(s, id))),
    shallowEqual,
  );

  const [addOpen, setAddOpen] = useState(false);
  const [dragged, setDragged] = useState<string | null>(null);
  const [hovered, setHovered] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const iconFor = useRef<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);

  const onDrop = (e: DragEvent, target: string) => {
    e.preventDefault();
    const next = reorderAfterDrop(
      servers.map((s) => s.id),
      dragged,
      target,
    );
    if (next) void act.reorderServers(next);
    setDragged(null);
    setHovered(null);
  };

  const openMenu = (e: MouseEvent, server: Server) => {
    e.preventDefault();
    setMenu({ ...pointerPoint(e), server });
  };

  const onPicked = () => {
    const input = picker.current;
    const file = input?.files?.[0];
    const serverId = iconFor.current;
    iconFor.current = null;
    if (input) input.value = '';
    if (!file || !serverId) return;
    encodeSquareWebp(file, 128)
      .then((blob) => act.uploadServerIcon(serverId, blob))
      .catch(() => undefined);
  };

  return (
    <nav className="rail" aria-label="Servidores">
      <div className="rail-entry">
        <span className={homeOpen ? 'rail-marker on' : 'rail-marker'} />
        <button
          type="button"
          className={homeOpen ? 'rail-home active' : 'rail-home'}
          title="Início — mensagens diretas"
          aria-label="Início"
          onClick={() => act.openHome()}
        >
          <IconChat size={22} />
        </button>
        {unread > 0 ? <span className="rail-unread count-badge">{badgeText(unread)}</span> : null}
      </div>
      <div className="rail-rule" />
      {servers.map((server, i) => {
        const active = !homeOpen && server.id === activeId;
        const mark = marks[i] ?? null;
        const cls = ['rail-entry'];
        if (dragged === server.id) cls.push('dragging');
        if (hovered === server.id && dragged !== server.id) cls.push('drop-target');
        return (
          <div
            key={server.id}
            className={cls.join(' ')}
            draggable
            data-server-id={server.id}
            onDragStart={(e) => {
              setDragged(server.id);
              e.dataTransfer.effectAllowed = 'move';
              e.dataTransfer.setData('text/plain', server.id);
            }}
            onDragOver={(e) => {
              e.preventDefault();
              e.dataTransfer.dropEffect = 'move';
              if (hovered !== server.id) setHovered(server.id);
            }}
            onDragLeave={() => {
              if (hovered === server.id) setHovered(null);
            }}
            onDrop={(e) => onDrop(e, server.id)}
            onDragEnd={() => {
              setDragged(null);
              setHovered(null);
            }}
            // On the whole entry: the activity badge covers a corner of the circle.
            onContextMenu={(e) => openMenu(e, server)}
          >
            <span className={active ? 'rail-marker on' : 'rail-marker'} />
            <button
              type="button"
              className={active ? 'rail-server active' : 'rail-server'}
              title={server.name}
              aria-label={server.name}
              aria-current={active ? 'true' : undefined}
              onClick={() => act.selectServer(server.id)}
            >
              {server.image ? (
                <img src={server.image} alt="" draggable={false} />
              ) : (
                <span className="rail-initials">{initialsOf(server.name)}</span>
              )}
            </button>
            {mark === 'live' ? (
              <span
                className="rail-mark live"
                title="Alguém transmitindo"
                onClick={() => act.selectServer(server.id)}
              >
                <IconScreen size={10} />
              </span>
            ) : mark === 'voice' ? (
              <span
                className="rail-mark voice"
                title="Gente na sala de voz"
                onClick={() => act.selectServer(server.id)}
              >
                <IconSpeaker size={10} />
              </span>
            ) : null}
          </div>
        );
      })}
      <div className="rail-spacer" />
      <div className="rail-entry">
        <button
          type="button"
          className="rail-add"
          title="Adicionar servidor"
          aria-label="Adicionar servidor"
          onClick={() => setAddOpen(true)}
        >
          <IconPlus size={20} />
        </button>
      </div>
      <ImagePicker ref={picker} testId="server-icon-picker" onPicked={onPicked} />
      {menu ? (
        <ContextMenu x={menu.x} y={menu.y} onClose={() => setMenu(null)} label={menu.server.name}>
          <CopyMenuItem label="Copiar convite" value={menu.server.inviteCode} onDone={() => setMenu(null)} />
          <MenuSeparator />
          <MenuItem
            onSelect={() => {
              setMenu(null);
              act.openServerSettings(menu.server.id);
            }}
          >
            Configurações do servidor
          </MenuItem>
          {act.canIn(menu.server.id, Permission.MANAGE_SERVER) ? (
            <MenuItem
              onSelect={() => {
                iconFor.current = menu.server.id;
                setMenu(null);
                picker.current?.click();
              }}
            >
              Trocar ícone do servidor
            </MenuItem>
          ) : null}
        </ContextMenu>
      ) : null}
      <AddServerDialog open={addOpen} onClose={() => setAddOpen(false)} />
    </nav>
  );
}
