// "Cargos": the roles in hierarchy order on the left, the selected role's
// editor on the right. The editor works on a copy of the role, which is
// refreshed only when that role's own record changes, so updates of other
// roles or of the server arriving while the user types leave the copy alone.
import { useState } from 'react';
import { hasPermission, isRoleEditable, Permission, rolesByPosition, type Role } from '../../model';
import { failureText } from '../friends/rules';
import { useSessionActions } from '../session';
import { PageHeading } from '../settings/SettingsFrame';
import { useAlive } from '../settings/useAlive';
import { Plus } from './icons';
import { RoleEditor } from './RoleEditor';
import {
  editOf,
  holderCounts,
  isDirty,
  moveState,
  NEW_ROLE,
  nextSelection,
  patchOf,
  type RoleEdit,
  type PageProps,
} from './rules';

/** The role an edit was copied from; a different record means a fresh copy. */
function sameRecord(a: Role | null, b: Role | null): boolean {
  if (!a || !b) return a === b;
  return (
    a.id === b.id &&
    a.name === b.name &&
    a.color === b.color &&
    a.hoist === b.hoist &&
    a.permissions === b.permissions
  );
}

export function RolesTab({ server, auth }: PageProps) {
  const act = useSessionActions();
  const alive = useAlive();
  const mayManage = hasPermission(auth, Permission.MANAGE_ROLES);
  const roles = rolesByPosition(server);

  const [selectedId, setSelectedId] = useState<string | null>(() => roles[0]?.id ?? null);
  // The role ids present when the user asked for a new role; the id that
  // shows up beyond them is the created role, which gets selected.
  const [creatingFrom, setCreatingFrom] = useState<ReadonlySet<string> | null>(null);
  const [base, setBase] = useState<Role | null>(null);
  const [edit, setEdit] = useState<RoleEdit | null>(null);
  const [pending, setPending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);

  const nextId = nextSelection(roles, selectedId, creatingFrom);
  if (nextId !== selectedId) setSelectedId(nextId);
  if (creatingFrom && nextId !== null && !creatingFrom.has(nextId)) setCreatingFrom(null);
  const selected = roles.find((r) => r.id === nextId) ?? null;
  if (!sameRecord(selected, base)) {
    setBase(selected);
    setEdit(selected ? editOf(selected) : null);
    setConfirming(false);
    setError(null);
  }

  /** Runs one request with `pending` set; false when it failed (its text is shown). */
  const run = async (task: () => Promise<void>): Promise<boolean> => {
    setPending(true);
    setError(null);
    let ok = true;
    try {
      await task();
    } catch (err) {
      ok = false;
      if (alive.current) setError(failureText(err));
    }
    if (alive.current) setPending(false);
    return ok;
  };

  const create = () => {
    setCreatingFrom(new Set(roles.map((r) => r.id)));
    void run(() => act.createRole(server.id, NEW_ROLE)).then((ok) => {
      if (!ok && alive.current) setCreatingFrom(null);
    });
  };

  const index = selected ? roles.indexOf(selected) : -1;
  const editor =
    selected && edit && base ? (
      <RoleEditor
        key={selected.id}
        role={selected}
        edit={edit}
        onEdit={setEdit}
        auth={auth}
        editable={isRoleEditable(auth, selected)}
        dirty={isDirty(edit, selected)}
        moves={moveState(roles, index, auth)}
        pending={pending}
        error={error}
        confirming={confirming}
        onConfirm={setConfirming}
        onSave={() => {
          if (!isDirty(edit, selected)) return;
          // A refused save shows why and puts the role back as the backend has it.
          void run(() => act.updateRole(selected.id, patchOf(edit, selected))).then((ok) => {
            if (!ok && alive.current) setEdit(editOf(selected));
          });
        }}
        onDelete={() => {
          if (!confirming) {
            setConfirming(true);
            return;
          }
          void run(() => act.deleteRole(selected.id)).then(() => {
            if (alive.current) setConfirming(false);
          });
        }}
        onMove={(direction) => void act.moveRole(selected.id, direction).catch(() => undefined)}
      />
    ) : (
      <p className="ss-empty">
        {mayManage ? 'Crie um cargo para começar.' : 'Selecione um cargo para ver os detalhes.'}
      </p>
    );

  const counts = holderCounts(server);
  return (
    <div className="st-page">
      <PageHeading
        title="Cargos"
        hint="Cargos dão permissões e cor. A ordem é a hierarquia: quem está acima gerencia quem está abaixo."
      />
      <div className="ss-roles">
        <div className="ss-role-list">
          {mayManage ? (
            <button
              type="button"
              className="st-btn-secondary ss-new-role"
              disabled={pending}
              onClick={create}
            >
              <Plus size={16} />
              Novo cargo
            </button>
          ) : null}
          {roles.length === 0 ? (
            <p className="st-note">Nenhum cargo ainda.</p>
          ) : (
            <ul className="ss-role-rows" aria-label="Cargos">
              {roles.map((r) => (
                <li key={r.id}>
                  <button
                    type="button"
                    className={r.id === nextId ? 'ss-role-row selected' : 'ss-role-row'}
                    aria-current={r.id === nextId ? 'true' : undefined}
                    onClick={() => setSelectedId(r.id)}
                  >
                    <span className="ss-dot" style={{ background: r.color ?? 'var(--text-3)' }} />
                    <span className="ss-role-name truncate">{r.name}</span>
                    <span className="ss-role-count">{counts.get(r.id) ?? 0}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <div className="ss-role-detail">{editor}</div>
      </div>
    </div>
  );
}
