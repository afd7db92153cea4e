import type { KeyboardEvent } from 'react';
import type { Quest } from '../../model';
import { IconCheck } from '../shell/icons';
import { IconTrash } from './icons';

export interface MissionRowProps {
  quest: Quest;
  /** Who ticked it off, already resolved to a name; null hides the line. */
  doneBy: string | null;
  /** The edit field's text while this row is being renamed, else null. */
  editText: string | null;
  onToggle(): void;
  onStartEdit(): void;
  onEditChange(text: string): void;
  /** Ends the edit; `commit` false for Escape. */
  onEditEnd(commit: boolean): void;
  onRemove(): void;
}

export function MissionRow(p: MissionRowProps) {
  const { quest } = p;
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      p.onEditEnd(true);
    } else if (e.key === 'Escape') {
      // Escape ends this edit only; nothing around the panel should close.
      e.preventDefault();
      e.stopPropagation();
      p.onEditEnd(false);
    }
  };
  return (
    <li className="mission-row" data-done={quest.done} data-testid={`mission-${quest.id}`}>
      <button
        type="button"
        className="mission-check"
        aria-label={quest.done ? 'Reabrir' : 'Concluir'}
        aria-pressed={quest.done}
        onClick={p.onToggle}
      >
        {quest.done && <IconCheck size={14} />}
      </button>
      {p.editText !== null ? (
        <input
          className="mission-edit"
          value={p.editText}
          aria-label="Título da missão"
          // Focus at once, so typing replaces nothing else on the page.
          autoFocus
          onChange={(e) => p.onEditChange(e.target.value)}
          onKeyDown={onKey}
          onBlur={() => p.onEditEnd(true)}
        />
      ) : (
        <button
          type="button"
          className="mission-title truncate"
          title="Duplo clique para editar"
          onDoubleClick={p.onStartEdit}
        >
          {quest.title}
        </button>
      )}
      {p.doneBy && <span className="mission-by truncate">por {p.doneBy}</span>}
      <button type="button" className="mission-delete" aria-label="Apagar" onClick={p.onRemove}>
        <IconTrash size={15} />
      </button>
    </li>
  );
}
