// The selected role's editor: name and place in the hierarchy, colour,
// grouping, permissions, and the save and delete buttons. Roles at or above
// the user's own level are shown read-only.
import { PERMISSION_INFO, type Authority, type MoveDirection, type Role } from '../../model';
import { ArrowDown, ArrowUp, Trash } from './icons';
import { permissionRow, ROLE_COLORS, ROLE_NAME_MAX, toggleBit, type RoleEdit } from './rules';

export interface RoleEditorProps {
  role: Role;
  edit: RoleEdit;
  onEdit: (edit: RoleEdit) => void;
  auth: Authority | null;
  editable: boolean;
  dirty: boolean;
  moves: { up: boolean; down: boolean };
  pending: boolean;
  error: string | null;
  confirming: boolean;
  onConfirm: (on: boolean) => void;
  onSave: () => void;
  onDelete: () => void;
  onMove: (direction: MoveDirection) => void;
}

const MOVES = [
  { direction: 'up', label: 'Subir na hierarquia', Arrow: ArrowUp },
  { direction: 'down', label: 'Descer na hierarquia', Arrow: ArrowDown },
] as const;

export function RoleEditor(p: RoleEditorProps) {
  const { edit, editable } = p;
  const change = (patch: Partial<RoleEdit>) => p.onEdit({ ...edit, ...patch });
  return (
    <div className="ss-editor">
      <section className="st-section">
        <label className="section-label" htmlFor="ss-role-name">
          Nome do cargo
        </label>
        <div className="st-inline">
          <input
            id="ss-role-name"
            className="input"
            maxLength={ROLE_NAME_MAX}
            disabled={!editable}
            value={edit.name}
            onChange={(e) => change({ name: e.target.value })}
          />
          {editable
            ? MOVES.map(({ direction, label, Arrow }) => (
                <button
                  key={direction}
                  type="button"
                  className="ss-square"
                  title={label}
                  aria-label={label}
                  disabled={!p.moves[direction] || p.pending}
                  onClick={() => p.onMove(direction)}
                >
                  <Arrow size={16} />
                </button>
              ))
            : null}
        </div>
        {editable ? null : <p className="st-note">Esse cargo está no seu nível ou acima — só leitura.</p>}
      </section>

      <section className="st-section">
        <span className="section-label">Cor</span>
        <div className="ss-swatches" role="radiogroup" aria-label="Cor">
          <button
            type="button"
            role="radio"
            aria-checked={edit.color === null}
            className={edit.color === null ? 'ss-swatch none on' : 'ss-swatch none'}
            title="Sem cor"
            aria-label="Sem cor"
            disabled={!editable}
            onClick={() => change({ color: null })}
          >
            —
          </button>
          {ROLE_COLORS.map((c) => (
            <button
              key={c}
              type="button"
              role="radio"
              aria-checked={edit.color === c}
              className={edit.color === c ? 'ss-swatch on' : 'ss-swatch'}
              style={{ background: c }}
              title={c}
              aria-label={c}
              disabled={!editable}
              onClick={() => change({ color: c })}
            />
          ))}
        </div>
      </section>

      <label className={editable ? 'ss-check-row' : 'ss-check-row off'}>
        <input
          type="checkbox"
          checked={edit.hoist}
          disabled={!editable}
          onChange={() => change({ hoist: !edit.hoist })}
        />
        <span className="ss-check-text">
          <span className="ss-check-label">Exibir separado na lista de membros</span>
          <span className="ss-check-hint">
            Membros com esse cargo aparecem num grupo próprio, acima dos demais.
          </span>
        </span>
      </label>

      <section className="st-section">
        <span className="section-label">Permissões</span>
        <div className="ss-perms">
          {PERMISSION_INFO.map((info) => {
            const row = permissionRow(edit.permissions, info.bit, editable, p.auth);
            return (
              <label key={info.bit} className={row.disabled ? 'ss-check-row off' : 'ss-check-row'}>
                <input
                  type="checkbox"
                  checked={row.ticked}
                  disabled={row.disabled}
                  onChange={() => change({ permissions: toggleBit(edit.permissions, info.bit) })}
                />
                <span className="ss-check-text">
                  <span className="ss-check-label">{info.label}</span>
                  <span className="ss-check-hint">{info.hint}</span>
                </span>
              </label>
            );
          })}
        </div>
      </section>

      {p.error ? <p className="ss-error">{p.error}</p> : null}

      {editable ? (
        <div className="ss-buttons">
          <button type="button" className="btn-primary" disabled={!p.dirty || p.pending} onClick={p.onSave}>
            {p.pending ? 'Salvando…' : 'Salvar alterações'}
          </button>
          <span className="ss-spacer" />
          {p.confirming ? (
            <>
              <span className="ss-ask">{`Excluir “${p.role.name}”?`}</span>
              <button type="button" className="btn-quiet" onClick={() => p.onConfirm(false)}>
                Cancelar
              </button>
              <button type="button" className="st-btn-danger" disabled={p.pending} onClick={p.onDelete}>
                Excluir
              </button>
            </>
          ) : (
            <button type="button" className="st-btn-danger" disabled={p.pending} onClick={p.onDelete}>
              <Trash size={16} />
              Excluir cargo
            </button>
          )}
        </div>
      ) : null}
    </div>
  );
}
