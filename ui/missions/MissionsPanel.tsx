// The missions page of a server in the main window: the shared list with
// add, tick, rename in place, delete and clearing the done ones.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { QUEST_TITLE_MAX, type Quest, type Server } from '../../model';
import * as sel from '../../state/selectors';
import { getPlatform } from '../platform/platform';
import { useSession, useSessionActions } from '../session';
import { IconChecklist, IconClose, IconPlus } from '../shell/icons';
import { IconScreenArrow } from './icons';
import { MissionRow } from './MissionRow';
import { countMissions, countsLine, orderMissions, renameOutcome, titleToAdd } from './rules';
import './missions.css';

const ADD_PLACEHOLDER = 'Nova missão (ex.: Prapor — Background Check: achar o relógio na Customs)';
const NO_SHORTCUT_HINT = 'Configure um atalho em Configurações → Atalhos';

const ignore = () => undefined;

interface Editing {
  id: string;
  text: string;
}

export function MissionsPanel({ server }: { server: Server }) {
  const actions = useSessionActions();
  const quests = useSession((s) => sel.questsOf(s, server.id));
  const offline = useSession((s) => s.gatewayStatus === 'offline');
  const directory = useSession((s) => s.userDirectory);
  const shortcut = useSession((s) => s.call.keybinds?.['toggleOverlay']?.label ?? null);
  const [newTitle, setNewTitle] = useState('');
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [hideDone, setHideDone] = useState(false);
  // Server whose list request has finished at least once; ensureQuests
  // swallows failures and forgets the request, so a list still not
  // requested after that could not be loaded.
  const [tried, setTried] = useState<string | null>(null);
  const listKnown = useSession((s) => s.questsRequested.has(server.id));
  // The edit being made, read by the handlers that end it; cleared first so
  // that the blur of a field leaving the page cannot commit a second time.
  const editRef = useRef<Editing | null>(null);

  useEffect(() => {
    let live = true;
    void actions.ensureQuests(server.id).then(() => {
      if (live) setTried(server.id);
    });
    return () => {
      live = false;
    };
    // A reconnection is a chance to load a list that failed before.
  }, [actions, server.id, offline]);
  const loadFailed = tried === server.id && !listKnown;

  const counts = countMissions(quests);
  const ordered = orderMissions(quests);
  const open = ordered.filter((q) => !q.done);
  const done = ordered.filter((q) => q.done);
  const platform = getPlatform();

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    const title = titleToAdd(newTitle);
    if (title === null || adding) return;
    setAdding(true);
    try {
      await actions.addQuest(server.id, title);
      setNewTitle('');
    } catch {
      // The text stays for another try; the add form shows no error.
    } finally {
      setAdding(false);
    }
  };

  const startEdit = (q: Quest) => {
    editRef.current = { id: q.id, text: q.title };
    setEditing(editRef.current);
  };
  const changeEdit = (text: string) => {
    if (!editRef.current) return;
    editRef.current = { ...editRef.current, text };
    setEditing(editRef.current);
  };
  const endEdit = (commit: boolean) => {
    const edit = editRef.current;
    editRef.current = null;
    setEditing(null);
    if (!edit || !commit) return;
    const title = renameOutcome(
      edit.text,
      quests.find((q) => q.id === edit.id),
    );
    if (title !== null) actions.renameQuest(edit.id, title).catch(ignore);
  };

  const row = (q: Quest) => (
    <MissionRow
      key={q.id}
      quest={q}
      doneBy={q.done && q.doneBy ? (directory.get(q.doneBy)?.name ?? q.doneBy) : null}
      editText={editing?.id === q.id ? editing.text : null}
      onToggle={() => actions.setQuestDone(q.id, !q.done).catch(ignore)}
      onStartEdit={() => startEdit(q)}
      onEditChange={changeEdit}
      onEditEnd={endEdit}
      onRemove={() => actions.removeQuest(q.id).catch(ignore)}
    />
  );

  return (
    <section className="missions-panel" aria-label="Missões">
      <header className="missions-header">
        <IconChecklist size={15} className="missions-header-icon" />
        <h1 className="missions-title">Missões</h1>
        <span className="missions-counts">{countsLine(counts)}</span>
        <div className="missions-header-right">
          {counts.done > 0 && (
            <button type="button" className="missions-text-btn" onClick={() => setHideDone((h) => !h)}>
              {hideDone ? 'Mostrar concluídas' : 'Esconder concluídas'}
            </button>
          )}
          {platform.isDesktop && (
            <button
              type="button"
              className="missions-overlay-btn"
              title={shortcut ? `Atalho: ${shortcut}` : NO_SHORTCUT_HINT}
              onClick={() => platform.toggleOverlay().catch(ignore)}
            >
              <IconScreenArrow size={14} className="missions-accent" />
              {shortcut ? `Overlay no jogo · ${shortcut}` : 'Overlay no jogo'}
            </button>
          )}
        </div>
      </header>
      <div className="missions-body">
        {(offline || loadFailed) && <div className="missions-offline">Sem conexão.</div>}
        <form className="missions-add" onSubmit={submit}>
          <IconPlus size={16} className="missions-add-icon" />
          <input
            className="missions-add-field"
            value={newTitle}
            maxLength={QUEST_TITLE_MAX}
            placeholder={ADD_PLACEHOLDER}
            aria-label="Nova missão"
            onChange={(e) => setNewTitle(e.target.value)}
          />
          <button
            type="submit"
            className="missions-add-btn"
            disabled={adding || titleToAdd(newTitle) === null}
          >
            Adicionar
          </button>
        </form>
        {quests.length === 0 ? (
          <div className="missions-empty">
            <IconChecklist size={36} className="missions-empty-icon" />
            <div className="missions-empty-title">Nenhuma missão ainda</div>
            <div className="missions-empty-text">
              Lista compartilhada do servidor: todo mundo vê, adiciona e marca como concluída. Com o overlay,
              ela aparece por cima do jogo (janela sem bordas / borderless).
            </div>
          </div>
        ) : (
          <>
            <ul className="missions-list">{open.map(row)}</ul>
            {done.length > 0 && !hideDone && (
              <>
                <div className="missions-section">
                  <span className="section-label">Concluídas</span>
                  <button
                    type="button"
                    className="missions-clear"
                    onClick={() => actions.clearDoneQuests(server.id).catch(ignore)}
                  >
                    <IconClose size={11} /> limpar concluídas
                  </button>
                </div>
                <ul className="missions-list">{done.map(row)}</ul>
              </>
            )}
          </>
        )}
      </div>
    </section>
  );
}

export default MissionsPanel;
