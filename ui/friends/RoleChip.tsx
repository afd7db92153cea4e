import './roleChip.css';
import type { Role } from '../../model';

/** A role's name with a dot in its colour. */
export function RoleChip({ role }: { role: Pick<Role, 'name' | 'color'> }) {
  return (
    <span className="role-chip">
      <span className="role-chip-dot" style={{ background: role.color ?? 'var(--text-3)' }} />
      {role.name}
    </span>
  );
}
