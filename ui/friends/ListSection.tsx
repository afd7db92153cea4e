import type { ReactNode } from 'react';

/** A captioned list with its own text for when it is empty. */
export function ListSection({ title, empty, rows }: { title: string; empty: string; rows: ReactNode[] }) {
  return (
    <section className="list-section" aria-label={title}>
      <h3 className="section-label list-section-title">{title}</h3>
      {rows.length === 0 ? <div className="list-section-empty">{empty}</div> : rows}
    </section>
  );
}
