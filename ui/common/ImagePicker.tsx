// The hidden file input behind every "Trocar" picture button: only the
// picture kinds the page can turn into a square WebP are offered.
import type { Ref } from 'react';

export function ImagePicker({
  ref,
  testId,
  onPicked,
}: {
  ref: Ref<HTMLInputElement>;
  testId: string;
  onPicked: () => void;
}) {
  return (
    <input
      ref={ref}
      type="file"
      accept="image/png,image/jpeg,image/webp"
      hidden
      data-testid={testId}
      onChange={onPicked}
    />
  );
}
